"""Batch throughput: N models with a solver of fixed duration, on 1, 2 and 4 jobs.

    python bench/batch.py [--models N] [--delay SECONDS] [--jobs 1,2,4]

Against a stand-in installation in a temporary folder whose PIPESTRESS
program waits --delay seconds per run. Measured, on the running
interpreter:
  start-up   a worker from start to ready (interpreter, import, set-up),
             with "spawn" (what the batch uses) and, for comparison, "fork"
  T          one solve in a worker (median of the records' seconds)
  wall(J)    solve_many of N models with J jobs, against the target
             1.15 x ceil(N/J) x T + start-up
"""
import argparse
import contextlib
import io
import math
import multiprocessing
import os
import platform
import shutil
import statistics
import sys
import tempfile
import time

from trelvox_computer import trelvox_core as core
from trelvox_computer.batch import pool, solve_many
from trelvox_computer.batch.worker import Batch
from trelvox_standin.installation import make_installation, solver_delay_variable


def make_models(inst, folder, count):
    core._settingsPath_ = str(inst.settings_file)
    core._dataSourcesPath_ = str(inst.data_sources_file)
    core.setup_trelvox_computer(str(inst.install_dir), core.TrelvoxModule.Quendra)
    os.makedirs(folder)
    paths = []
    for i in range(count):
        model = core.createPipingTovix()
        core.executeCommand(core.createCommand("AddNode", model))
        paths.append(os.path.join(folder, "case%d.tovix" % i))
        core.saveTovix(model, paths[-1])
    return paths


def start_up(method, batch, folder, rounds=3):
    """Median seconds from starting a worker to its being ready."""
    times = []
    for n in range(rounds):
        workers = []
        started = time.perf_counter()
        w = pool._Worker(multiprocessing.get_context(method), batch,
                         os.path.join(folder, "%s-%d" % (method, n)), None, workers)
        while not w.ready:
            pool._wait(workers, None)
            w.collect(None)
            if w.lost:
                raise RuntimeError("a %s worker ended while starting" % method)
        times.append(time.perf_counter() - started)
        pool._end_all(workers)
    return statistics.median(times)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--models", type=int, default=8)
    parser.add_argument("--delay", type=float, default=1.0)
    parser.add_argument("--jobs", default="1,2,4")
    args = parser.parse_args(argv)
    jobs = [int(j) for j in args.jobs.split(",")]

    root = tempfile.mkdtemp(prefix="trelvox-bench-batch-")
    try:
        inst = make_installation(os.path.join(root, "trelvox"))
        with contextlib.redirect_stdout(io.StringIO()):  # the module's load lines
            models = make_models(inst, os.path.join(root, "models"), args.models)
        os.environ[solver_delay_variable("pipestress")] = repr(args.delay)
        options = dict(installation=str(inst.install_dir), solver="PipeStress",
                       settings=str(inst.settings_file),
                       data_sources=str(inst.data_sources_file))
        batch = Batch(options["installation"], "PipeStress", True, options["settings"],
                      options["data_sources"])
        spawn = start_up("spawn", batch, root)
        fork = start_up("fork", batch, root)

        print("%s %s, %d CPUs; %d models, solver delay %.2f s" % (
            platform.python_implementation(), platform.python_version(), os.cpu_count(),
            args.models, args.delay))
        print("worker start-up (interpreter, import, set-up): spawn %.2f s, fork %.2f s"
              % (spawn, fork))
        rows = []
        solve_time = None
        for j in jobs:
            started = time.perf_counter()
            records = solve_many(models, jobs=j, **options)
            wall = time.perf_counter() - started
            assert all(r.solved for r in records), [(r.status, r.message) for r in records]
            median = statistics.median(r.seconds for r in records)
            if solve_time is None:
                solve_time = median
            bound = 1.15 * math.ceil(args.models / j) * solve_time + spawn
            rows.append((j, wall, bound, median))
        print("solve time T (median, in a worker): %.2f s" % solve_time)
        print()
        print("| Jobs | Models | Wall | Target 1.15 × ceil(N/J) × T + start-up | Ideal ceil(N/J) × T "
              "| Solve time at J jobs (median) | Met |")
        print("|---|---|---|---|---|---|---|")
        for j, wall, bound, median in rows:
            ideal = math.ceil(args.models / j) * solve_time
            print("| %d | %d | %.2f s | %.2f s | %.2f s | %.2f s | %s |" % (
                j, args.models, wall, bound, ideal, median,
                "met" if wall <= bound else "**missed**"))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
