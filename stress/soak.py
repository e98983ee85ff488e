"""Memory soak: resident memory must not grow once warmed up.

    python stress/soak.py [--calls 1000000] [--solves 10000] [--limit-mb 5]

One million calls spread over the functions that run without the disk,
then ten thousand full solves (both solvers, with and without a sandbox)
with stand-in solvers that answer at once; each must return a solution.
Resident memory is read, after full collections, when the warm-up ends
(PyPy's heap and JIT settle over the first 300,000 calls or so, so the calls
warm up for 30%, the solves for 10%) and at each tenth of the rest; a part
passes when it grew by less than the limit from the end of its warm-up.
Meant for PyPy, whose memory behaviour is the one shipped.
"""
import argparse
import gc
import sys
import time
import warnings

import workload
from workload import core

import pythoncom


def settle():
    for _ in range(3):
        gc.collect()
    return workload.rss_mb()


def run_part(label, total, warmup_share, step, limit):
    warmup = max(1, int(total * warmup_share))
    started = time.monotonic()
    for i in range(warmup):
        step(i)
    before = settle()
    checkpoints = []
    tenth = max(1, (total - warmup) // 10)
    for i in range(warmup, total):
        step(i)
        if (i + 1 - warmup) % tenth == 0 and i + 1 < total:
            checkpoints.append(settle())
    after = settle()
    growth = after - before
    ok = growth < limit
    print("%s: %d in %.0f s; resident %.1f MB after %d to warm up, %.1f MB at the end: %+.2f MB (%s)"
          % (label, total, time.monotonic() - started, before, warmup, after, growth,
             "pass" if ok else "FAIL: limit %.0f MB" % limit), file=sys.__stdout__)
    print("  on the way (MB): %s" % " ".join("%.1f" % c for c in checkpoints),
          file=sys.__stdout__, flush=True)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=1_000_000)
    parser.add_argument("--solves", type=int, default=10_000)
    parser.add_argument("--limit-mb", type=float, default=5.0)
    options = parser.parse_args()
    warnings.simplefilter("ignore", DeprecationWarning)  # the solves' setDaemon()
    print("soak on %s %s" % (sys.implementation.name, sys.version.split()[0]), flush=True)
    scene = workload.Scene()
    calls = scene.no_disk_calls()
    failures = []
    out, sys.stdout = sys.stdout, workload.Sink()
    try:
        def one_call(i):
            error = workload.call(calls[i % len(calls)])
            if error is not None:
                failures.append(error)
        ok = run_part("calls (%d kinds)" % len(calls), options.calls, 0.3, one_call,
                      options.limit_mb)

        if scene.solve_built:
            plan = scene.solves()
            missing = [0]

            def one_solve(i):
                if core.solve(*plan[i % len(plan)]) is None:
                    missing[0] += 1
                if i % 100 == 0:
                    pythoncom.clear_events()  # the stand-in logs every apartment
            ok = run_part("solves", options.solves, 0.1, one_solve, options.limit_mb) and ok
            core.disposeSolution()
            if missing[0]:
                print("solves without a solution: %d" % missing[0], file=out)
                ok = False
        else:
            print("solves: skipped, solve is not built yet", file=out)
    finally:
        sys.stdout = out
    if failures:
        print("failures: %d, first: %r" % (len(failures), failures[0]))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
