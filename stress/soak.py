"""Memory soak: resident memory must not grow once warmed up.

    python stress/soak.py [--calls 1000000] [--solves 10000] [--limit-mb 5]
                          [--warmup-calls 300000] [--warmup-solves 8000]

One million calls spread over the functions that run without the disk,
then ten thousand full solves (both solvers, with and without a sandbox)
with stand-in solvers that answer at once; each must return a solution.
Each part first warms up with calls (or solves) of its own, one and a half
times the warm-up count with a full collection in between: PyPy's heap and
JIT take a few hundred thousand calls, and some ten thousand solves (a new
thread each), to reach their size.  Resident memory is read, after full
collections, when the warm-up ends and at each tenth of the measured calls;
a part passes when it grew by less than the limit.  Full collections every
10,000 calls and every 100 solves keep PyPy's heap from stepping up to a
new peak on its own schedule: what stays is what is kept alive.  Meant for PyPy, whose
memory behaviour is the one shipped.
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


def run_part(label, total, warmup, step, limit, collect_every):
    started = time.monotonic()
    # PyPy's heap takes a few MB more once, some 100,000 calls after the
    # first full collection that follows a long run: warm up, collect, and
    # warm up by half as much again before the measure starts.
    extra = warmup // 2
    for i in range(warmup + extra):
        step(i)
        if i + 1 == warmup:
            settle()
        elif (i + 1) % collect_every == 0:
            gc.collect()
    warmup += extra
    before = settle()
    checkpoints = []
    tenth = max(1, total // 10)
    for i in range(warmup, warmup + total):
        step(i)
        if (i + 1 - warmup) % tenth == 0 and i + 1 < warmup + total:
            checkpoints.append(settle())
        elif (i + 1) % collect_every == 0:
            gc.collect()
    after = settle()
    growth = after - before
    ok = growth < limit
    print("%s: %d after %d to warm up, in %.0f s; resident %.1f MB, then %.1f MB: %+.2f MB (%s)"
          % (label, total, warmup, time.monotonic() - started, before, after, growth,
             "pass" if ok else "FAIL: limit %.0f MB" % limit), file=sys.__stdout__)
    print("  on the way (MB): %s" % " ".join("%.1f" % c for c in checkpoints),
          file=sys.__stdout__, flush=True)
    return ok


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=1_000_000)
    parser.add_argument("--solves", type=int, default=10_000)
    parser.add_argument("--limit-mb", type=float, default=5.0)
    parser.add_argument("--warmup-calls", type=int, default=300_000)
    parser.add_argument("--warmup-solves", type=int, default=8_000)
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
        ok = run_part("calls (%d kinds)" % len(calls), options.calls, options.warmup_calls,
                      one_call, options.limit_mb, 10_000)

        if scene.solve_built and options.solves:
            plan = scene.solves()
            missing = [0]

            def one_solve(i):
                if core.solve(*plan[i % len(plan)]) is None:
                    missing[0] += 1
                if i % 100 == 0:
                    pythoncom.clear_events()  # the stand-in logs every apartment
            ok = run_part("solves", options.solves, options.warmup_solves, one_solve,
                          options.limit_mb, 100) and ok
            if missing[0]:
                print("solves without a solution: %d" % missing[0], file=out)
                ok = False
        elif options.solves:
            print("solves: skipped, solve is not built yet", file=out)
    finally:
        sys.stdout = out
        scene.close()
    if failures:
        print("failures: %d, first: %r" % (len(failures), failures[0]))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
