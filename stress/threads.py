"""Threads: eight threads call the module while another solves in a loop.

    python stress/threads.py [--seconds 20] [--callers 8] [--pair-seconds 5]

The callers use calls that touch neither the disk nor the solve's globals;
the solver thread solves one model after another (both solvers, with and
without a sandbox) and each solve must return a solution.  No thread may
hang: a thread still running a minute past the end counts as a deadlock
(every thread's stack is printed).  Then two threads solve at once for a
few seconds, breaking the one-solve-at-a-time promise on purpose: results
may be None or another thread's, but the process must live and every
error must be an ordinary exception.
"""
import argparse
import faulthandler
import sys
import threading
import time
import warnings

import workload
from workload import core


def run_threads(targets, seconds):
    """Runs each target(stop_time) on its own thread; False when one hangs."""
    stop = time.monotonic() + seconds
    threads = [threading.Thread(target=t, args=(stop,), daemon=True) for t in targets]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(max(0.0, stop + 60 - time.monotonic()))
    hung = [t for t in threads if t.is_alive()]
    if hung:
        print("DEADLOCK: %d thread(s) still running a minute past the end" % len(hung),
              file=sys.__stdout__, flush=True)
        faulthandler.dump_traceback(file=sys.__stderr__, all_threads=True)
    return not hung


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--callers", type=int, default=8)
    parser.add_argument("--pair-seconds", type=float, default=5)
    options = parser.parse_args()
    warnings.simplefilter("ignore", DeprecationWarning)  # the solves' setDaemon()
    print("threads on %s %s" % (sys.implementation.name, sys.version.split()[0]), flush=True)
    scene = workload.Scene()
    calls = scene.no_disk_calls()
    plan = scene.solves()
    failures, lock = [], threading.Lock()
    counts = {"calls": [0] * options.callers, "solves": 0, "without solution": 0}
    out, sys.stdout = sys.stdout, workload.Sink()
    try:
        def caller(number):
            def run(stop):
                i = number
                while time.monotonic() < stop:
                    error = workload.call(calls[i % len(calls)])
                    if error is not None:
                        with lock:
                            failures.append(error)
                    i += 1
                counts["calls"][number] = i - number
            return run

        def solver(stop):
            i = 0
            while time.monotonic() < stop:
                try:
                    solution = core.solve(*plan[i % len(plan)])
                except Exception as e:
                    with lock:
                        failures.append(e)
                    solution = None
                counts["solves"] += 1
                if solution is None:
                    counts["without solution"] += 1
                i += 1

        targets = [caller(n) for n in range(options.callers)]
        if scene.solve_built:
            targets.append(solver)
        alive = run_threads(targets, options.seconds)
        print("%d callers for %.0f s: %d calls (%s per thread); %s" % (
            options.callers, options.seconds, sum(counts["calls"]),
            "/".join(str(c) for c in counts["calls"]),
            "%d solves, %d without a solution" % (counts["solves"], counts["without solution"])
            if scene.solve_built else "no solver thread: solve is not built yet"),
            file=out, flush=True)
        ok = alive and not failures and counts["without solution"] == 0
        if scene.solve_built and counts["solves"] == 0:
            ok = False

        pair = {"solves": 0, "none": 0, "errors": {}}

        def rogue(offset):
            def run(stop):
                i = offset
                while time.monotonic() < stop:
                    try:
                        if core.solve(*plan[i % len(plan)]) is None:
                            pair["none"] += 1
                    except Exception as e:
                        name = type(e).__name__
                        pair["errors"][name] = pair["errors"].get(name, 0) + 1
                    except BaseException as e:
                        with lock:
                            failures.append(e)
                    pair["solves"] += 1
                    i += 1
            return run

        if scene.solve_built:
            # One solve deletes the sandbox the other runs in: its worker
            # fails, which the host reports; counted here instead.
            worker_errors = {}
            hook, threading.excepthook = threading.excepthook, lambda a: worker_errors.update(
                {a.exc_type.__name__: worker_errors.get(a.exc_type.__name__, 0) + 1})
            try:
                alive = run_threads([rogue(0), rogue(1)], options.pair_seconds)
            finally:
                threading.excepthook = hook
            print("two solvers at once for %.0f s: %d solves, %d gave None, errors %s, "
                  "worker errors %s" % (options.pair_seconds, pair["solves"], pair["none"],
                                        pair["errors"] or "none", worker_errors or "none"),
                  file=out, flush=True)
            ok = ok and alive
    finally:
        sys.stdout = out
        scene.close()
    for error in failures[:5]:
        print("failure: %s: %s" % (type(error).__name__, error))
    print("threads: %s" % ("pass" if ok else "FAIL"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
