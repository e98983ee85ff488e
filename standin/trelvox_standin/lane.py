"""Which .NET bridge this environment has, and how to import it safely.

An environment holds either our stand-in `clr` (the PyPy and CPython lanes)
or the real bridge, pythonnet on Mono (the .NET lane); scripts and tests
call prepare() before anything imports `clr`:

    from trelvox_standin import lane
    lane.prepare()
    import trelvox_computer           # imports clr
    print("bridge:", lane.describe())
"""

import importlib.util
import os
import re
import warnings

__all__ = ["REAL_BRIDGE", "MONO_WARNING", "prepare", "describe"]

# pythonnet's distribution, absent where our stand-in `clr` is installed.
REAL_BRIDGE = importlib.util.find_spec("pythonnet") is not None

# Said once per process when the bridge starts a Mono older than 6.12; the
# Mono of Debian 12 (6.8) runs everything this project needs.
MONO_WARNING = "Hosting Mono versions before v6.12 is known to be problematic"


def prepare():
    """Get the process ready for `import clr`; a no-op on the stand-in.

    On Mono, threads must be suspended preemptively: with the default
    cooperative mode two Python threads calling into .NET at once deadlock
    for good. The old-Mono warning is silenced by its text, nothing else.
    """
    if not REAL_BRIDGE:
        return
    os.environ.setdefault("MONO_THREADS_SUSPEND", "preemptive")
    warnings.filterwarnings("ignore", message=re.escape(MONO_WARNING), category=UserWarning)


def describe():
    """"pythonnet 3.2.1 on Mono 6.8.0.105", or "stand-in"; imports clr."""
    if not REAL_BRIDGE:
        return "stand-in"
    from importlib import metadata

    prepare()
    import clr  # noqa: F401  (starts the runtime: System is importable after it)
    import System
    from System.Reflection import BindingFlags

    mono = System.Type.GetType("Mono.Runtime")
    if mono is None:
        runtime = ".NET " + str(System.Environment.Version)
    else:
        display = mono.GetMethod("GetDisplayName", BindingFlags.NonPublic | BindingFlags.Static)
        runtime = "Mono " + str(display.Invoke(None, None)).split()[0]
    return "pythonnet %s on %s" % (metadata.version("pythonnet"), runtime)
