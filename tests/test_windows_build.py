"""The Windows build (scripts/build-windows.sh), cross-compiled with mingw-w64:
its .pyd must load on a Windows machine that has PyPy and nothing more."""
import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parent.parent
SCRIPT = ROOT / "scripts" / "build-windows.sh"
OUTPUT = Path(os.environ.get("TRELVOX_WINDOWS_BUILD", ROOT / "build" / "windows"))
PACKAGE = OUTPUT / "dist" / "trelvox_computer"
EXTENSION = "trelvox_core.pypy39-pp73-win_amd64.pyd"
COMPILER = "x86_64-w64-mingw32-g++-posix"
OBJDUMP = "x86_64-w64-mingw32-objdump"
NM = "x86_64-w64-mingw32-nm"

INTERPRETER_DLL = "libpypy3.9-c.dll"
# What every 64-bit Windows has in System32; the C runtime as msvcrt.dll or
# the UCRT (ucrtbase.dll and its api-ms-win-crt-* forwarders).
SYSTEM_DLL = re.compile(
    r"(kernel32|ntdll|msvcrt|ucrtbase|advapi32|user32|shell32|ole32|oleaut32"
    r"|ws2_32|bcrypt|api-ms-win-(crt|core)-[a-z0-9-]+)\.dll", re.IGNORECASE)


@pytest.fixture(scope="session")
def objdump():
    """objdump -p of the built .pyd: built once a session (the script
    rebuilds only what changed since the last build)."""
    if shutil.which(COMPILER) is None or shutil.which(OBJDUMP) is None:
        message = f"{COMPILER} is not installed (scripts/bootstrap.sh installs it)"
        if os.environ.get("CI"):
            pytest.fail("CI must build for Windows: " + message)
        pytest.skip(message)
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
