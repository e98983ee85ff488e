"""What set-up, a solve and a simple call cost through each bridge.

    python bench/bridges.py [ENV ...]     # default: pypy cpython cpython-dotnet

runs itself once in each environment under .venv/ (a fresh process each),
against a fresh installation in a temporary folder (a .NET one where the
environment has the real bridge), and prints a table. Information for
readers of docs/benchmarks.md, not a target: nothing checks the figures.

Measured, as medians:
- import: `import trelvox_computer.trelvox_core` in the fresh process,
  which imports clr (for pythonnet: starts Mono and the bridge);
- first set-up: the first setup_trelvox_computer, which loads the SDK and
  core assemblies; set-up again: later ones, everything loaded;
- solve: solve(model, "PipeStress", False) with the installation's solver
  program, a real process (its start-up is most of it);
- simple call: createPipingTovix(), which checks three loads and builds a
  model through the bridge; property read: model.CalculationCode.
"""
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def median_of(call, rounds, number):
    """Median over rounds of the time per call, in seconds."""
    samples = []
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in range(number):
            call()
        samples.append((time.perf_counter() - start) / number)
    return statistics.median(samples)


def measure():
    from trelvox_standin import lane
    lane.prepare()
    started = time.perf_counter()
    from trelvox_computer import trelvox_core as core
    imported = time.perf_counter() - started
    from trelvox_standin.installation import make_installation

    root = tempfile.mkdtemp(prefix="trelvox-bench-bridges-")
    try:
        inst = make_installation(os.path.join(root, "trelvox"),
                                 **({"dotnet": True} if lane.REAL_BRIDGE else {}))
        core._settingsPath_ = str(inst.settings_file)
        core._dataSourcesPath_ = str(inst.data_sources_file)
        quiet = open(os.devnull, "w")
        stdout, sys.stdout = sys.stdout, quiet
        try:
            def set_up():
                assert core.setup_trelvox_computer(str(inst.install_dir),
                                                   core.TrelvoxModule.Quendra)
            started = time.perf_counter()
            set_up()
            first_setup = time.perf_counter() - started
            again = median_of(set_up, 5, 20)

            work = os.path.join(root, "work")
            os.makedirs(work)
            model_file = os.path.join(work, "pump.tovix")
            model = core.createPipingTovix()
            core.saveTovix(model, model_file)
            call = median_of(core.createPipingTovix, 5, 200)
            read = median_of(lambda: model.CalculationCode, 5, 2000)

            def solve():
                assert core.solve(model_file, "PipeStress", False) is not None
                core.disposeSolution()
            solve()  # warm
            solved = median_of(solve, 9, 1)
        finally:
            sys.stdout = stdout
            quiet.close()
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return {"bridge": lane.describe(), "interpreter": sys.implementation.name,
            "import": imported, "first set-up": first_setup, "set-up again": again,
            "solve": solved, "simple call": call, "property read": read}


def text(seconds):
    for unit, scale in (("s", 1), ("ms", 1e-3), ("µs", 1e-6)):
        if seconds >= scale:
            return "%.3g %s" % (seconds / scale, unit)
    return "%.0f ns" % (seconds / 1e-9)


def report(envs):
    columns = ["import", "first set-up", "set-up again", "solve", "simple call",
               "property read"]
    print("| Environment | Bridge | " + " | ".join(columns) + " |")
    print("|---" * (len(columns) + 2) + "|")
    for env in envs:
        python = os.path.join(ROOT, ".venv", env, "bin", "python")
        done = subprocess.run([python, os.path.abspath(__file__), "--measure"],
                              cwd=tempfile.gettempdir(), stdout=subprocess.PIPE,
                              universal_newlines=True, check=True)
        figures = json.loads(done.stdout.strip().splitlines()[-1])
        print("| %s | %s | %s |" % (env, figures["bridge"],
                                    " | ".join(text(figures[c]) for c in columns)))


if __name__ == "__main__":
    if sys.argv[1:] == ["--measure"]:
        print(json.dumps(measure()))
    else:
        report(sys.argv[1:] or ["pypy", "cpython", "cpython-dotnet"])
