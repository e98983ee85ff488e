"""The module as a well-behaved guest of the process: a thread that the
interpreter ends at shutdown while it is inside a module function, an
interpreter started again in the same process, the names the built library
exports, and the catch-all of each C++ runtime."""
import os
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

from trelvox_computer import trelvox_core
from trelvox_standin.installation import solver_delay_variable

ROOT = Path(__file__).resolve().parent.parent
cpython_only = pytest.mark.skipif(sys.implementation.name != "cpython",
                                  reason="embeds CPython through its C API")

# A daemon thread is inside a module function that calls back into Python
# when the main thread exits; a slow finalizer late in the shutdown keeps the
# interpreter going while the thread wakes up, so that the interpreter ends
# the thread (CPython before 3.14: by unwinding its C++ frames, without the
# interpreter lock).
THREAD_SCRIPT = textwrap.dedent("""
    import gc
    import os
    import sys
    import threading
    import time

    from trelvox_computer import trelvox_core as core

    case, root = sys.argv[1:]
    inside = threading.Event()


    class Late:
        # Its own reference to sleep: by the time it runs, the shutdown may
        # have cleared this module's globals.
        def __del__(self, sleep=time.sleep):
            sleep(2)


    class SlowToDrop(list):
        def __del__(self):
            time.sleep(0.5)


    class Host:
        # os as the module sees it: listdir is looked up on it at each call,
        # so the module's frame holds the only reference to the bound method.
        path = os.path

        def listdir(self, directory):
            inside.set()
            if case == "slow listing":
                time.sleep(0.5)
                return []
            return SlowToDrop()  # the module's frame drops the last reference


    def solve():
        model = os.path.join(root, "pump.tovix")
        core.saveTovix(core.createPipingTovix(), model)
        print("solving", flush=True)
        inside.set()
        core.solve(model, "PipeStress", False)


    if case == "solve":
        from trelvox_standin import testing
        installation = testing.make_installation(os.path.join(root, "trelvox"))
        core._settingsPath_ = str(installation.settings_file)
        core._dataSourcesPath_ = str(installation.data_sources_file)
        core.setup_trelvox_computer(str(installation.install_dir), core.TrelvoxModule.Quendra)
        work = solve
    else:
        core.os = Host()
        work = lambda: core.find_first_file(root, ".thf")
    threading.Thread(target=work, daemon=True).start()
    inside.wait()
    if case == "solve":
        time.sleep(0.3)  # the worker is now waiting for the solver program
    # Garbage for CPython's collection at shutdown, which runs once the
    # interpreter ends the threads that wake up (no collection before it).
    if hasattr(gc, "set_threshold"):
        gc.set_threshold(10**6)
    late = Late()
    late.cycle = late
    del late
    print("exiting", flush=True)
""")


@pytest.mark.parametrize("case", ["slow listing", "last reference runs a slow finalizer",
                                  "solve"])
def test_a_thread_inside_the_module_at_exit_ends_cleanly(tmp_path, case):
    env = dict(os.environ, **{solver_delay_variable("pipestress"): "1"})
    script = subprocess.run([sys.executable, "-c", THREAD_SCRIPT, case, str(tmp_path)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=env, timeout=120)
    assert script.returncode == 0, script.stderr
    assert script.stdout.splitlines()[-1:] == ["exiting"], script.stderr
    assert "Traceback" not in script.stderr and "terminate" not in script.stderr, script.stderr


EMBEDDING = r"""
#include <Python.h>

/* Starts the interpreter, runs one script, ends the interpreter: once per
   script given, all in this one process. */
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        Py_Initialize();
        int failed = PyRun_SimpleString(argv[i]);
        if (Py_FinalizeEx() < 0) return 100;
        if (failed) return i;
    }
    return 0;
}
"""

EMBEDDED_SCRIPT = textwrap.dedent("""
    import site
    site.addsitedir({site!r})
    try:
        from trelvox_computer import trelvox_core as core
    except ImportError as error:
        print("ImportError:", error)
    else:
        print("found:", repr(core.find_first_file({folder!r}, ".thf")))
""")


def python_config(*options):
    config = Path(sys.base_prefix, "bin", "python%d.%d-config" % sys.version_info[:2])
    if not config.exists():
        config = Path(shutil.which("python%d.%d-config" % sys.version_info[:2]) or config)
    return subprocess.run([str(config), *options], stdout=subprocess.PIPE, text=True,
                          check=True).stdout.split()


@cpython_only
def test_an_interpreter_started_again_refuses_the_module_plainly(tmp_path):
    """An application that embeds Python may end the interpreter and start
    another: the module, made for the first, refuses the second with the
    interpreter-change ImportError instead of handing it a dead module."""
    (tmp_path / "a.thf").write_text("")
    source = tmp_path / "embed.c"
    source.write_text(EMBEDDING)
    program = tmp_path / "embed"
    subprocess.run(["cc", str(source), "-o", str(program), *python_config("--cflags"),
                    *python_config("--embed", "--ldflags")], check=True)
    script = EMBEDDED_SCRIPT.format(site=sysconfig.get_paths()["purelib"], folder=str(tmp_path))
    env = dict(os.environ, PYTHONHOME=sys.base_prefix)
    env.pop("PYTHONPATH", None)
    run = subprocess.run([str(program), script, script], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "found: " + repr(str(tmp_path / "a.thf")),
        "ImportError: Interpreter change detected - this module can only be loaded into one "
        "interpreter per process."], run.stderr


LOADED_UNDER_ANOTHER_NAME = textwrap.dedent("""
    import importlib.util
    import sys

    origin = sys.argv[1]
    sys.modules["clr"] = None  # the bridge is missing: the module's set-up fails
    spec = importlib.util.spec_from_file_location("trelvox_core", origin)
    module = importlib.util.module_from_spec(spec)
    try:
        spec.loader.exec_module(module)
    except ImportError as error:
        print("failed:", error)
    print("registered:", "trelvox_computer.trelvox_core" in sys.modules)
    del sys.modules["clr"]
    from trelvox_computer import trelvox_core
    print("then:", trelvox_core.__name__, trelvox_core.TrelvoxModule.Quendra.value)
""")


def test_a_failed_import_under_another_name_leaves_nothing_registered():
    run = subprocess.run([sys.executable, "-c", LOADED_UNDER_ANOTHER_NAME,
                          trelvox_core.__file__], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    lines = run.stdout.splitlines()
    assert lines[0].startswith("failed: ") and "clr" in lines[0], run.stdout
    assert lines[1:] == ["registered: False", "then: trelvox_computer.trelvox_core 0"]


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads an ELF library")
def test_the_library_exports_its_init_function_alone():
    if shutil.which("nm") is None:
        pytest.skip("nm is not installed (binutils)")
    listing = subprocess.run(["nm", "-D", "--defined-only", trelvox_core.__file__],
                             stdout=subprocess.PIPE, text=True, check=True).stdout
    assert [line.split()[-1] for line in listing.splitlines()] == ["PyInit_trelvox_core"]


CATCH_ALL = r"""
#include "host/unwind.hpp"

#include <pthread.h>
#include <unwind.h>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>

// A catch-all as the module writes one, on a thread that throws and on one
// that is ended with pthread_exit (glibc's forced unwind).
static int ending = 1;

static void* body(void* how) {
    try {
        if (how == &ending) pthread_exit(nullptr);
        throw std::runtime_error("an ordinary exception");
    } catch (...) {
        host::pass_forced_unwind();
        std::puts("caught");
    }
    return nullptr;
}

// What libc++abi sees of a forced unwind: an exception of no C++ type.
static _Unwind_Exception foreign;
static void delete_foreign(_Unwind_Reason_Code, _Unwind_Exception*) {}

int main() {
#ifdef FOREIGN
    foreign.exception_class = 0x464f524549474e00;  // "FOREIGN"
    foreign.exception_cleanup = delete_foreign;
    try {
        try {
            _Unwind_RaiseException(&foreign);
        } catch (...) {
            host::pass_forced_unwind();
            std::puts("swallowed");
        }
    } catch (...) {
        std::puts("passed");
    }
#else
    for (void* how : {static_cast<void*>(nullptr), static_cast<void*>(&ending)}) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, body, how) || pthread_join(thread, nullptr))
            return 1;
    }
    std::puts("done");
#endif
    return 0;
}
"""

# Each C++ runtime, with what stands for a forced unwind there.  (Debian's
# libc++ unwinds with LLVM's libunwind while glibc's pthread_exit unwinds with
# libgcc's: a program that ends a thread crashes there whatever it does, so
# libc++'s case raises an exception of no C++ type, as it sees the unwind.)
RUNTIMES = {
    "libstdc++": (["g++"], ["caught", "done"]),
    "libc++": (["clang++", "-stdlib=libc++", "-DFOREIGN"], ["passed"]),
}


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="a glibc forced unwind")
@pytest.mark.parametrize("runtime", RUNTIMES)
def test_a_catch_all_passes_a_forced_unwind_on_every_cxx_runtime(tmp_path, runtime):
    compiler, expected = RUNTIMES[runtime]
    if shutil.which(compiler[0]) is None:
        message = f"{compiler[0]} is not installed (scripts/bootstrap.sh installs it)"
        if os.environ.get("CI"):
            pytest.fail("CI must check every C++ runtime: " + message)
        pytest.skip(message)
    source = tmp_path / "catch_all.cpp"
    source.write_text(CATCH_ALL)
    program = tmp_path / "catch_all"
    build = subprocess.run([*compiler, "-std=c++17", "-pthread",
                            "-I", str(ROOT / "src" / "trelvox_computer"), str(source),
                            "-o", str(program)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
    assert build.returncode == 0, build.stdout
    run = subprocess.run([str(program)], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, timeout=60)
    assert (run.returncode, run.stdout.split()) == (0, expected), run.stderr
