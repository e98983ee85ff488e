"""The PyPy build on every PyPy 3.9 release from 7.3.8 on.

They all share the ABI tag pp73, so pip installs one build on each. Debian's
PyPy is 7.3.11, which has every name 7.3.8 has and more, and masks the
vectorcall offset flag that 7.3.8 and 7.3.9 read as part of the argument
count: running here proves neither. So the build's imports are checked
against the names added since 7.3.8 (pypy39/since-7.3.8.txt, read from
PyPy's cpyext sources), and the end-to-end tests run once more with
PyPyObject_Vectorcall taking arguments as 7.3.8 does (pypy39/vectorcall_shim.c).
"""
import os
import re
import shutil
import signal
import subprocess
import sys
from pathlib import Path

import pytest

from pypy39 import lines, names_since_7_3_8
from trelvox_computer import trelvox_core as core

HERE = Path(__file__).resolve().parent

pytestmark = pytest.mark.skipif(sys.implementation.name != "pypy", reason="the PyPy build")


def _tool(name):
    path = shutil.which(name)
    if path is None:
        message = f"{name} is not installed (scripts/bootstrap.sh installs it)"
        if os.environ.get("CI"):
            pytest.fail("CI must check the PyPy build: " + message)
        pytest.skip(message)
    return path


def test_the_build_imports_no_c_api_name_newer_than_7_3_8():
    symbols = subprocess.run([_tool("nm"), "-D", "--undefined-only", core.__file__],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    imported = {line.split()[-1].split("@")[0] for line in symbols.splitlines() if line.strip()}
    c_api = {name for name in imported if re.match(r"_?Py", name)}
    assert {"PyPyObject_Vectorcall", "PyPyErr_SetString"} <= c_api  # the names as checked below
    assert sorted(c_api & names_since_7_3_8()) == []


@pytest.fixture(scope="session")
def shim(tmp_path_factory):
    """The vectorcall shim, built for this session; the environment that
    preloads it (after anything already preloaded, such as ASan)."""
    library = tmp_path_factory.mktemp("shim") / "vectorcall_shim.so"
    subprocess.run([_tool("cc"), "-shared", "-fPIC", "-O2", "-Wall", "-Werror", "-o", str(library),
                    str(HERE / "pypy39" / "vectorcall_shim.c"), "-ldl"], check=True)
    preload = " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(library)]))
    return dict(os.environ, LD_PRELOAD=preload)


def test_the_shim_aborts_a_call_that_passes_the_offset_flag(shim):
    # Looked up as the module's own imports are: the preloaded name first.
    call = ("import ctypes\n"
            "vectorcall = ctypes.CDLL(None).PyPyObject_Vectorcall\n"
            "vectorcall.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]\n"
            "vectorcall(None, None, 1 << 63, None)\n")
    run = subprocess.run([sys.executable, "-c", call], env=shim, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120)
    assert run.returncode == -signal.SIGABRT
    assert "PY_VECTORCALL_ARGUMENTS_OFFSET given to PyPyObject_Vectorcall" in run.stderr


def test_the_end_to_end_tests_pass_with_vectorcall_as_7_3_8_has_it(shim):
    tests = lines(HERE / "end_to_end.txt")
    run = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", *tests],
                         cwd=HERE, env=shim, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True, timeout=1800)
    assert run.returncode == 0, run.stdout[-6000:]
    assert re.search(r"\b\d+ passed\b", run.stdout)
