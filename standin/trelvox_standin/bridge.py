"""Assembly loading and .NET namespace imports for the `clr` stand-in.

A .NET namespace such as ``Trelvox.SDK`` becomes importable only once an
assembly declaring it is loaded, exactly as with the real bridge; its parent
namespaces (``Trelvox``) become importable with it. The module object that
``import Trelvox.SDK`` yields IS the implementation module
``trelvox_standin.Trelvox.SDK``: the finder aliases it in ``sys.modules``,
so there is one copy of every class whichever way it is reached.

Stand-in assembly files
-----------------------
An assembly file (``*.dll``) is UTF-8 JSON::

    {"format": "trelvox-standin-assembly",
     "formatVersion": 1,
     "name": "Trelvox.Quendra.Project",
     "version": "1.0.0.0",
     "namespaces": ["Trelvox.Quendra.Project", "System.Windows"]}

``namespaces`` may be empty (an assembly that is only loaded). Anything else
- unreadable text, other JSON, a wrong ``format`` - is a bad image.
Framework assemblies ("mscorlib", "System", ...) need no file.
"""

import json
import os
import sys
import threading
import importlib
import importlib.abc
import importlib.util

from .System import BadImageFormatException
from .System.IO import FileNotFoundException

__all__ = [
    "Assembly",
    "add_reference",
    "assembly_location",
    "loaded_assemblies",
    "available_namespaces",
    "install_finder",
    "reset",
    "read_assembly_file",
    "write_assembly_file",
    "ASSEMBLY_FORMAT",
]

ASSEMBLY_FORMAT = "trelvox-standin-assembly"
ASSEMBLY_FORMAT_VERSION = 1
IMPLEMENTATION_PACKAGE = __name__.rpartition(".")[0]

# Top-level names that only ever come from loaded assemblies: the finder
# answers for them even when nothing is loaded, so the path finder never
# gets a chance to import the implementation files under a .NET name.
NAMESPACE_ROOTS = frozenset(["System", "Trelvox"])

_ECMA_TOKEN = "b77a5c561934e089"
_WPF_TOKEN = "31bf3856ad364e35"
# The framework assemblies we know, by lower-case name: (name, token,
# namespaces). The WPF ones declare nothing on purpose: System.Windows comes
# with the Quendra project assembly, which is what our callers rely on.
FRAMEWORK_ASSEMBLIES = {
    "mscorlib": ("mscorlib", _ECMA_TOKEN, (
        "System",
        "System.Collections",
        "System.Collections.Generic",
        "System.Globalization",
        "System.IO",
        "System.Threading",
    )),
    "system": ("System", _ECMA_TOKEN, ("System",)),
    "windowsbase": ("WindowsBase", _WPF_TOKEN, ()),
    "presentationcore": ("PresentationCore", _WPF_TOKEN, ()),
}


class Assembly:
    """A loaded assembly: `FullName` and `Location` as in .NET.

    `name` and `namespaces` are stand-in extras. `Location` is "" for
    framework assemblies.
    """

    def __init__(self, name, version, token, location, namespaces):
        self.name = name
        self.namespaces = tuple(namespaces)
        self.FullName = "%s, Version=%s, Culture=neutral, PublicKeyToken=%s" % (
            name, version, token)
        self.Location = location

    def __repr__(self):
        return "<Assembly %s>" % self.FullName


_lock = threading.RLock()
_assemblies = {}  # lower-case simple name -> Assembly
_available = set()  # declared namespaces and all their parents
_aliases = set()  # names we put into sys.modules


def _not_found(name):
    return FileNotFoundException(
        "Could not load file or assembly '%s' or one of its dependencies. "
        "The system cannot find the file specified." % name, name)


def _bad_image(path, why):
    return BadImageFormatException(
        "Could not load file or assembly '%s' or one of its dependencies. "
        "An attempt was made to load a program with an incorrect format. (%s)"
        % (path, why), path)


def write_assembly_file(path, name, namespaces=(), version="1.0.0.0"):
    """Write a stand-in assembly file declaring `namespaces`."""
    document = {
        "format": ASSEMBLY_FORMAT,
        "formatVersion": ASSEMBLY_FORMAT_VERSION,
        "name": name,
        "version": version,
        "namespaces": list(namespaces),
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(document, f, indent=2)
        f.write("\n")


def read_assembly_file(path):
    """Return (name, version, namespaces) of an assembly file.

    Raises BadImageFormatException when the file is not one.
    """
    try:
        with open(path, "r", encoding="utf-8") as f:
            document = json.load(f)
    except (UnicodeDecodeError, ValueError) as e:
        raise _bad_image(path, "not a stand-in assembly: %s" % e) from None
    if not isinstance(document, dict) or document.get("format") != ASSEMBLY_FORMAT:
        raise _bad_image(path, "no %r format marker" % ASSEMBLY_FORMAT)
    if document.get("formatVersion") != ASSEMBLY_FORMAT_VERSION:
        raise _bad_image(path, "unsupported format version %r" % document.get("formatVersion"))
    name = document.get("name")
    version = document.get("version", "1.0.0.0")
    namespaces = document.get("namespaces", [])
    if not isinstance(name, str) or not name:
        raise _bad_image(path, "missing assembly name")
    if not isinstance(version, str):
        raise _bad_image(path, "version must be a string")
    if not isinstance(namespaces, list) or not all(
            isinstance(ns, str) and ns and all(part.isidentifier() for part in ns.split("."))
            for ns in namespaces):
        raise _bad_image(path, "namespaces must be a list of dotted names")
    return name, version, namespaces


def _find_file(name):
    if os.path.isfile(name):
        return name
    # Like the real bridge, a bare assembly name is probed for on sys.path.
    if os.sep in name or (os.altsep and os.altsep in name):
        return None
    candidates = [name] if name.lower().endswith((".dll", ".exe")) else [name + ".dll"]
    for directory in sys.path:
        for candidate in candidates:
            path = os.path.join(directory or os.curdir, candidate)
            if os.path.isfile(path):
                return path
    return None


def _register(assembly):
    key = assembly.name.lower()
    existing = _assemblies.get(key)
    if existing is not None:
        # The same identity loads once; later loads get the first one.
        return existing
    _assemblies[key] = assembly
    for namespace in assembly.namespaces:
        parts = namespace.split(".")
        for i in range(1, len(parts) + 1):
            _available.add(".".join(parts[:i]))
    return assembly


def add_reference(name):
    """clr.AddReference: load a framework assembly or a stand-in assembly file."""
    if not isinstance(name, str):
        raise TypeError("AddReference() argument must be str, not %s" % type(name).__name__)
    with _lock:
        framework = FRAMEWORK_ASSEMBLIES.get(name.lower())
        if framework is not None:
            canonical, token, namespaces = framework
            return _register(Assembly(canonical, "4.0.0.0", token, "", namespaces))
        path = _find_file(name)
        if path is None:
            raise _not_found(name)
        path = os.path.abspath(path)
        assembly_name, version, namespaces = read_assembly_file(path)
        return _register(Assembly(assembly_name, version, "null", path, namespaces))


def assembly_location(name):
    """The file the assembly called `name` was loaded from, or None."""
    with _lock:
        assembly = _assemblies.get(name.lower())
    return assembly.Location if assembly is not None else None


def loaded_assemblies():
    with _lock:
        return list(_assemblies.values())


def available_namespaces():
    with _lock:
        return frozenset(_available)


class _NamespaceLoader(importlib.abc.Loader):
    """Hands out the implementation module itself for a namespace."""

    def create_module(self, spec):
        module = importlib.import_module(IMPLEMENTATION_PACKAGE + "." + spec.name)
        # The import machinery overwrites __spec__ with ours; keep the real
        # one so relative imports and reloads inside the module still work.
        self._original_spec = module.__spec__
        return module

    def exec_module(self, module):
        module.__spec__ = self._original_spec
        with _lock:
            _aliases.add(module.__name__[len(IMPLEMENTATION_PACKAGE) + 1:])


class _NamespaceFinder(importlib.abc.MetaPathFinder):
    def find_spec(self, fullname, path=None, target=None):
        root = fullname.partition(".")[0]
        with _lock:
            available = fullname in _available
            ours = root in NAMESPACE_ROOTS or any(
                ns.partition(".")[0] == root for ns in _available)
        if available:
            return importlib.util.spec_from_loader(fullname, _NamespaceLoader())
        if ours:
            # Refuse outright: the path finder would otherwise import a
            # second copy of an implementation file under the .NET name.
            raise ModuleNotFoundError("No module named %r" % fullname, name=fullname)
        return None


_finder = _NamespaceFinder()


def install_finder():
    """Put the namespace finder first on sys.meta_path (idempotent)."""
    with _lock:
        if _finder not in sys.meta_path:
            sys.meta_path.insert(0, _finder)


def reset():
    """Forget every loaded assembly, as in a new process (for tests).

    Drops the namespace aliases from sys.modules, each thread's culture
    state and the native PIPESTRESS library state. The finder stays installed: `clr` stays imported.
    """
    from .System import Threading
    from .Trelvox.Quendra.Core import native

    with _lock:
        _assemblies.clear()
        _available.clear()
        for name in _aliases:
            module = sys.modules.get(name)
            if module is not None and module.__name__ == IMPLEMENTATION_PACKAGE + "." + name:
                del sys.modules[name]
        _aliases.clear()
    Threading._reset()
    native.PSLibrary._reset()
