"""Stand-in for the .NET bridge module `clr`.

Importing it makes .NET namespaces importable once their assemblies are
loaded with AddReference; see trelvox_standin.bridge.
"""

from trelvox_standin import bridge as _bridge

__all__ = ["AddReference"]


def AddReference(name):
    """Load an assembly by framework name or file path; returns the Assembly.

    Raises System.IO.FileNotFoundException when there is no such assembly
    and System.BadImageFormatException when the file is not one.
    """
    return _bridge.add_reference(name)


_bridge.install_finder()
