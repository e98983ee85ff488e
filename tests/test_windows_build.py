"""The Windows build (scripts/build-windows.sh), cross-compiled with mingw-w64:
its .pyd must load on a Windows machine that has PyPy and nothing more, of
any PyPy 3.9 release from 7.3.8 on."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

from pypy39 import HERE as PYPY39, exports_of_7_3_8, local_library

ROOT = Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "build-windows.sh"
OUTPUT = Path(os.environ.get("TRELVOX_WINDOWS_BUILD", ROOT / "build" / "windows"))
PACKAGE = OUTPUT / "dist" / "trelvox_computer"
EXTENSION = "trelvox_core.pypy39-pp73-win_amd64.pyd"
COMPILER = "x86_64-w64-mingw32-g++-posix"
OBJDUMP = "x86_64-w64-mingw32-objdump"
NM = "x86_64-w64-mingw32-nm"
C_COMPILER = "x86_64-w64-mingw32-gcc-posix"
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver64"
# Made once and kept: making a Wine prefix takes a while.
WINE_PREFIX = ROOT / "build" / "wine"

INTERPRETER_DLL = "libpypy3.9-c.dll"
# What every 64-bit Windows has in System32; the C runtime as msvcrt.dll or
# the UCRT (ucrtbase.dll and its api-ms-win-crt-* forwarders).
SYSTEM_DLL = re.compile(
    r"(kernel32|ntdll|msvcrt|ucrtbase|advapi32|user32|shell32|ole32|oleaut32"
    r"|ws2_32|bcrypt|api-ms-win-(crt|core)-[a-z0-9-]+)\.dll", re.IGNORECASE)


def _missing(message):
    if os.environ.get("CI"):
        pytest.fail("CI must build for Windows: " + message)
    pytest.skip(message)


@pytest.fixture(scope="session")
def objdump():
    """objdump -p of the built .pyd: built once a session (the script
    rebuilds only what changed since the last build)."""
    if shutil.which(COMPILER) is None or shutil.which(OBJDUMP) is None:
        _missing(f"{COMPILER} is not installed (scripts/bootstrap.sh installs it)")
    build = subprocess.run([str(SCRIPT)], cwd=ROOT, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=1800)
    assert build.returncode == 0, build.stdout
    dump = subprocess.run([OBJDUMP, "-p", str(PACKAGE / EXTENSION)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    return dump.stdout


def _exports(dump):
    table = dump.split("[Ordinal/Name Pointer] Table\n", 1)[1].split("\n\n", 1)[0]
    return [line.split("]", 1)[1].strip() for line in table.splitlines()]


def _imported_dlls(dump):
    return re.findall(r"^\s*DLL Name: (\S+)$", dump, re.MULTILINE)


def test_the_pyd_is_a_64_bit_windows_dll_beside_the_python_files(objdump):
    assert "file format pei-x86-64" in objdump
    # IMAGE_FILE_DLL (0x2000) in the COFF characteristics.
    characteristics = int(re.search(r"^Characteristics 0x([0-9a-f]+)$", objdump, re.MULTILINE)[1], 16)
    assert characteristics & 0x2000
    assert sorted(p.name for p in PACKAGE.iterdir()) == sorted(
        ["__init__.py", "batch", "py.typed", "trelvox_core.pyi", EXTENSION])
    assert sorted(p.name for p in (PACKAGE / "batch").iterdir()) == [
        "__init__.py", "__main__.py", "entry.py", "executor.py", "pool.py", "records.py", "tree.py",
        "worker.py"]


def test_the_pyd_exports_its_init_function_only(objdump):
    assert _exports(objdump) == ["PyInit_trelvox_core"]


def test_the_pyd_imports_only_the_interpreter_and_windows_own_dlls(objdump):
    dlls = _imported_dlls(objdump)
    assert INTERPRETER_DLL in dlls
    # No libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll: a
    # Windows machine with PyPy has none of them.
    assert [d for d in dlls if d != INTERPRETER_DLL and not SYSTEM_DLL.fullmatch(d)] == []


def test_the_c_api_data_is_imported_through_dllimport(objdump):
    # Exception classes and type objects are data in the interpreter's DLL:
    # reached through the import table, and no code of the module is patched
    # at load time (mingw's auto-import of data leaves pseudo-relocations).
    section = objdump.split(f"DLL Name: {INTERPRETER_DLL}\n", 1)[1].split("\n\n", 1)[0]
    names = set(re.findall(r"\b(PyPy\w+)$", section, re.MULTILINE))
    assert {"PyPyExc_TypeError", "PyPyUnicode_Type", "PyPyErr_SetString"} <= names
    symbols = subprocess.run([NM, str(PACKAGE / EXTENSION)], stdout=subprocess.PIPE,
                             text=True, check=True).stdout
    bounds = {name: address for address, name in re.findall(
        r"^([0-9a-f]+) R (__RUNTIME_PSEUDO_RELOC_LIST(?:_END)?__)$", symbols, re.MULTILINE)}
    assert bounds["__RUNTIME_PSEUDO_RELOC_LIST__"] == bounds["__RUNTIME_PSEUDO_RELOC_LIST_END__"]


# --- loaded by a Windows loader, beside PyPy 3.9 7.3.8 ---------------------

def _mingw(*args):
    subprocess.run([C_COMPILER, *map(str, args)], check=True)


@pytest.fixture(scope="session")
def pypy_7_3_8(objdump):
    """A folder as PyPy 3.9 7.3.8 for Windows has it, as far as a loader
    sees: its libpypy3.9-c.dll, stood in for by a DLL that exports 7.3.8's
    names (functions that abort, data as zeroed blocks), beside a program
    that loads extension modules (pypy39/load_extension.c)."""
    library = local_library()
    if library is None:
        _missing("no libpypy3.9-c.so to read the C API from (scripts/bootstrap.sh installs pypy3)")
    exports = exports_of_7_3_8(library)
    assert "PyPyObject_Vectorcall" in exports and "PyPyObject_VectorcallMethod" not in exports
    folder = OUTPUT / "pypy-7.3.8"
    folder.mkdir(parents=True, exist_ok=True)
    stub = ["#include <stdlib.h>"]
    for name, size in sorted(exports.items()):
        stub.append(f"__declspec(dllexport) void {name}(void) {{ abort(); }}" if size is None else
                    f"__declspec(dllexport) __attribute__((aligned(16))) "
                    f"unsigned char {name}[{max(size, 16)}];")
    (folder / "libpypy3.9-c.c").write_text("\n".join(stub) + "\n")
    _mingw("-shared", "-o", folder / INTERPRETER_DLL, folder / "libpypy3.9-c.c")
    _mingw("-O2", "-Wall", "-Werror", "-o", folder / "load_extension.exe",
           PYPY39 / "load_extension.c")
    # A module that imports a name 7.3.10 added: what the loader must refuse.
    (folder / "canary.c").write_text(
        "__declspec(dllimport) void *PyPyObject_VectorcallMethod(void);\n"
        "__declspec(dllexport) void *PyInit_canary(void) { return PyPyObject_VectorcallMethod(); }\n")
    _mingw("-shared", "-o", folder / "canary.pyd", folder / "canary.c",
           OUTPUT / "libpypy3.9-c.dll.a")
    return folder


@pytest.fixture(scope="session")
def wine():
    """wine(program, *args): a Windows program's run under Wine, in the
    project's own prefix, with the loader's warnings on stderr."""
    if not os.path.exists(WINE):
        _missing("wine64 is not installed (scripts/bootstrap.sh installs it)")
    env = {key: value for key, value in os.environ.items() if key != "DISPLAY"}
    env.update(WINEPREFIX=str(WINE_PREFIX), WINEDLLOVERRIDES="mscoree,mshtml=")
    made = WINE_PREFIX / "made"
    if not made.exists():
        shutil.rmtree(WINE_PREFIX, ignore_errors=True)
        subprocess.run([WINE, "wineboot", "--init"], env=dict(env, WINEDEBUG="-all"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900, check=True)
        made.touch()

    def run(program, *args):
        return subprocess.run([WINE, str(program), *map(str, args)],
                              env=dict(env, WINEDEBUG="warn+module"), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, timeout=900)
    yield run
    subprocess.run([WINESERVER, "-k"], env=env, timeout=120)


def _windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


@pytest.mark.parametrize("module, init, refused", [
    (PACKAGE / EXTENSION, "PyInit_trelvox_core", []),
    # The check's own check: a name that 7.3.8 lacks is seen refused.
    (OUTPUT / "pypy-7.3.8" / "canary.pyd", "PyInit_canary", ["PyPyObject_VectorcallMethod"]),
], ids=["the module", "a module needing 7.3.10"])
def test_a_windows_loader_loads_the_pyd_beside_pypy_7_3_8(pypy_7_3_8, wine, module, init, refused):
    run = wine(pypy_7_3_8 / "load_extension.exe", INTERPRETER_DLL, _windows_path(module), init)
    # Windows refuses a DLL whose imports it cannot all find; Wine loads it
    # and warns, once for each name.
    missing = re.findall(r"No implementation for ([\w.-]+)\.(\w+)", run.stderr)
    assert missing == [(INTERPRETER_DLL, name) for name in refused], run.stderr[-3000:]
    assert run.returncode == 0, run.stdout + run.stderr[-3000:]
    assert f"{init} found" in run.stdout
