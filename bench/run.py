"""Time the module against its floor and its plain-Python equivalents on the
running interpreter, in this one process, and write the results as JSON.

    python bench/run.py OUT.json [--quick]

Everything runs against a stand-in installation made in a temporary folder.
"""
import contextlib
import gc
import io
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import cython_equivalents  # noqa: E402  (bench/equivalents.py compiled by Cython)
import equivalents  # noqa: E402
import fixtures  # noqa: E402
import timing  # noqa: E402
import trelvox_bench_floor as floor  # noqa: E402
from timing import Variant  # noqa: E402
from trelvox_computer import trelvox_core as core  # noqa: E402

ASSEMBLY = "Trelvox.SDK.dll"


class Bench:
    def __init__(self, quick):
        self.scale = 0.1 if quick else 1.0
        self.groups = []

    def rounds(self, full):
        return max(5, int(full * self.scale))

    def group(self, name, variants, rounds, batch_ns=2_000_000, **extra):
        print("  %s ..." % name, file=sys.stderr, flush=True)
        gc.collect()  # what earlier groups left is not collected during this one
        with contextlib.redirect_stdout(io.StringIO()):
            n = timing.measure(variants, self.rounds(rounds), batch_ns)
        self.groups.append(dict(
            name=name, calls_per_batch=n,
            variants={v.label: timing.summary(v.samples) for v in variants}, **extra))


def point_module_at(inst):
    core._settingsPath_ = str(inst.settings_file)
    core._dataSourcesPath_ = str(inst.data_sources_file)


def mirror_globals():
    """The plain-Python functions read the module's own global objects."""
    for name in ("_validSetup_", "_dlls_", "_dllPath_", "_exePath_"):
        for module in (equivalents, cython_equivalents):
            setattr(module, name, getattr(core, name))


def call_path(bench):
    # Before set-up: every guarded function raises the set-up error.
    mirror_globals()
    bench.group("guard error path", [
        Variant("floor", floor.raise_oserror, [ASSEMBLY], raises=True),
        Variant("module", core.load_dll, [ASSEMBLY], raises=True),
        Variant("python", equivalents.load_dll, [ASSEMBLY], raises=True),
        Variant("cython", cython_equivalents.load_dll, [ASSEMBLY], raises=True),
    ], rounds=300)


def load_dll_loaded(bench):
    assert ASSEMBLY in core._dlls_
    mirror_globals()
    bench.group("load_dll of a loaded name", [
        Variant("floor", floor.empty, [ASSEMBLY]),
        Variant("module", core.load_dll, [ASSEMBLY]),
        Variant("python", equivalents.load_dll, [ASSEMBLY]),
        Variant("cython", cython_equivalents.load_dll, [ASSEMBLY]),
    ], rounds=300)


def find_solver_paths(bench, inst):
    settings = fixtures.read_settings(inst)
    expected = (str(inst.aster_solver), core._PipeStress_)
    assert (core.FindSolverPaths(settings) == equivalents.FindSolverPaths(settings)
            == cython_equivalents.FindSolverPaths(settings) == expected)
    bench.group("FindSolverPaths, 10,000 families", [
        Variant("module", core.FindSolverPaths, [settings]),
        Variant("python", equivalents.FindSolverPaths, [settings]),
        Variant("cython", cython_equivalents.FindSolverPaths, [settings]),
    ], rounds=150, batch_ns=5_000_000)


def find_first_file(bench, root):
    directory, last = fixtures.listing_directory(root)
    for title, ext, expected in [
        ("find_first_file, 50,000 entries, no match", ".thf", ""),
        ("find_first_file, 50,000 entries, match last", last,
         os.path.join(directory, os.listdir(directory)[-1])),
    ]:
        found = core.find_first_file(directory, ext)
        assert (found == equivalents.find_first_file(directory, ext)
                == cython_equivalents.find_first_file(directory, ext) == expected)
        # The listing alone, which both must make first, is the floor here.
        bench.group(title, [
            Variant("module", core.find_first_file, [directory, ext]),
            Variant("python", equivalents.find_first_file, [directory, ext]),
            Variant("cython", cython_equivalents.find_first_file, [directory, ext]),
            Variant("listing", os.listdir, [directory]),
        ], rounds=60, batch_ns=1)


def solve(bench, root):
    """A sandboxed PIPESTRESS solve with a solver that is done at once.

    Its own share is, solve by solve, its time less that of the solver
    process it started (the stand-in starts it with subprocess.run, timed
    here from outside): starting a process varies by milliseconds, more than
    the share itself.  The same process started alone, and a thread that
    does nothing, are timed beside it."""
    with contextlib.redirect_stdout(io.StringIO()):
        model = fixtures.model_files(root, core)
        solution = core.solve(model, "PipeStress", True)
    assert solution is not None and solution.GetResult("nodes") == 1
    # The solver's input files as the run had them, in a directory of their
    # own that disposals leave alone.
    process_directory = shutil.copytree(core._tempDirectory_, os.path.join(root, "process"))
    fre, = [name for name in os.listdir(process_directory) if name.endswith(".fre")]

    processes = []  # the time of each subprocess.run, in call order
    real_run = subprocess.run

    def timed_run(*args, **kwargs):
        start = time.perf_counter_ns()
        try:
            return real_run(*args, **kwargs)
        finally:
            processes.append(time.perf_counter_ns() - start)

    own = []

    def solve_once(filename, solvername, sandbox):
        before = len(processes)
        start = time.perf_counter_ns()
        result = core.solve(filename, solvername, sandbox)
        own.append(time.perf_counter_ns() - start - sum(processes[before:]))
        return result

    def start_solver(command):
        return subprocess.run(command, cwd=process_directory, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, universal_newlines=True)

    def bare_thread(target):
        thread = threading.Thread(target=target)
        thread.daemon = True
        thread.start()
        thread.join()

    command = [core._PipeStress_, os.path.join(process_directory, fre),
               os.path.join(process_directory, "loads.thf"), "--ignore-warnings"]
    rounds = bench.rounds(300)
    subprocess.run = timed_run
    try:
        bench.group("solve, sandboxed, a solver done at once", [
            Variant("module", solve_once, [model, "PipeStress", True]),
            Variant("process start", start_solver, [command]),
            Variant("bare thread", bare_thread, [lambda: None]),
        ], rounds=300, batch_ns=1)
    finally:
        subprocess.run = real_run
    bench.groups[-1]["variants"]["own"] = timing.summary(own[-rounds:])
    with contextlib.redirect_stdout(io.StringIO()):
        core.disposeSolution()


def memory():
    """Resident memory added by importing the module, from fresh processes."""
    probe = os.path.join(HERE, "memory.py")
    runs = [json.loads(subprocess.check_output([sys.executable, probe]).decode())
            for _ in range(5)]
    return {key: sorted(run[key] for run in runs)[len(runs) // 2] for key in runs[0]}


def main(argv):
    out = argv[0]
    bench = Bench(quick="--quick" in argv)
    root = tempfile.mkdtemp(prefix="trelvox-bench-")
    try:
        inst = fixtures.installation(root, pipestress=fixtures.quick_solver(root))
        point_module_at(inst)
        call_path(bench)
        with contextlib.redirect_stdout(io.StringIO()):
            assert core.setup_trelvox_computer(str(inst.install_dir), core.TrelvoxModule.Quendra)
        load_dll_loaded(bench)
        # Before the big fixtures: PyPy starts the solver by forking this
        # process, which takes longer and varies more as the heap grows.
        solve(bench, root)
        find_solver_paths(bench, inst)
        find_first_file(bench, root)
        result = dict(
            interpreter="%s %s" % (platform.python_implementation(), platform.python_version()),
            implementation=platform.python_implementation(),
            groups=bench.groups, memory=memory())
    finally:
        shutil.rmtree(root, ignore_errors=True)
    with open(out, "w") as f:
        json.dump(result, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
