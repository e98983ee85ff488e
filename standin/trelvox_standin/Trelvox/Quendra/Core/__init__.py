"""Trelvox.Quendra.Core: the piping model and its commands.

The namespace's types live in topic modules; each is re-exported here with
one line, using the topic module's __all__.
"""

from .commands import *  # noqa: F401,F403
from .models import *  # noqa: F401,F403
from .native import *  # noqa: F401,F403
from .custom_commands import *  # noqa: F401,F403
from .solution import *  # noqa: F401,F403
