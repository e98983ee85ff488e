"""PSLibrary: the bridge to the native PIPESTRESS library."""

import ctypes
import os

from trelvox_standin.System import ArgumentNullException, BadImageFormatException
from trelvox_standin.System.IO import FileNotFoundException

__all__ = ["PSLibrary"]

# Every build of the library exports this; it tells it from any other one.
_VERSION_ENTRY = "TrelvoxPipeStressVersion"


class PSLibrary:
    """Class-level state, like the static .NET class it stands in for."""

    _library = None
    LibraryPath = None  # the file of the last successful Initialize

    @classmethod
    def Initialize(cls, path):
        """Load the native library at `path` (again, if already loaded)."""
        if path is None:
            raise ArgumentNullException("path")
        path = os.fspath(path)
        if not os.path.isfile(path):
            raise FileNotFoundException("Could not find file '%s'." % path, path)
        try:
            library = ctypes.CDLL(os.path.abspath(path))
            version = getattr(library, _VERSION_ENTRY)
        except (OSError, AttributeError) as e:
            raise BadImageFormatException(
                "'%s' is not the PIPESTRESS native library: %s" % (path, e), path) from None
        version.restype = ctypes.c_int
        cls._library = library
        cls.LibraryPath = path
        return version()

    @classmethod
    def _reset(cls):
        cls._library = None
        cls.LibraryPath = None
