"""What the C API of PyPy 3.9 holds in each release from 7.3.8 on, for the
tests that check the builds against the oldest: the names added since
7.3.8 (since-7.3.8.txt, read from PyPy's cpyext sources of 7.3.8 to 7.3.16)
and the local PyPy's library, which has all of 7.3.8's."""
import re
import shutil
import subprocess
from pathlib import Path

HERE = Path(__file__).resolve().parent


def lines(path):
    """The lines of a list file, less blank lines and # comments."""
    return [line.strip() for line in Path(path).read_text().splitlines()
            if line.strip() and not line.startswith("#")]


def exported_name(name):
    """A C-API name as PyPy's library exports it: Py... as PyPy..., _Py... as _PyPy..."""
    return re.sub(r"^(_?)Py", r"\1PyPy", name)


def names_since_7_3_8():
    """The C-API names PyPy 3.9 gained after 7.3.8, as exported (a few,
    such as PyModule_AddType, are exported under their own names)."""
    names = lines(HERE / "since-7.3.8.txt")
    return set(names) | {exported_name(name) for name in names}


def local_library():
    """The local PyPy's libpypy3.9-c.so, or None."""
    pypy = shutil.which("pypy3")
    if pypy is None:
        return None
    found = re.search(r"^\s*libpypy3\.9-c\.so\S* => (\S+)", subprocess.run(
        ["ldd", str(Path(pypy).resolve())], stdout=subprocess.PIPE, text=True).stdout, re.M)
    return Path(found[1]) if found else None


def exports_of_7_3_8(library):
    """The C API of PyPy 3.9 7.3.8, from a later release's library: its
    exported Py names less those added since.  {name: None} for a
    function, {name: size in bytes} for data (type objects, exception
    classes, the None, True and False objects)."""
    symbols = subprocess.run(["nm", "-D", "-S", "--defined-only", str(library)],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    newer = names_since_7_3_8()
    exports = {}
    for line in symbols.splitlines():
        fields = line.split()
        name, kind = fields[-1], fields[-2]
        if not re.match(r"_?Py", name) or name in newer:
            continue
        size = int(fields[1], 16) if len(fields) == 4 else 0
        exports[name] = None if kind in "Tt" else size
    return exports
