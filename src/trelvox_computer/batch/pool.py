"""The batch's own pool of worker processes.

concurrent.futures.ProcessPoolExecutor breaks as a whole when one worker
dies, and cannot end a worker that hangs. Here each worker is a process
with a pipe of its own, given one model at a time from the moment it
starts: a worker that dies, cannot start, or holds its model past the
timeout (its start-up and set-up included) is recorded against that model,
ended with what it started (tree.py) and replaced. Workers that keep
failing to start stop the batch, the models left recorded "not run".

Workers are started with "spawn" on every platform: a fresh interpreter
that shares nothing with the caller's module state or threads. Each starts
with Ctrl-C held back, leaves the batch's process group first thing, and
ends by itself, with what it started, when the batch's process disappears
(entry.py).
"""
import collections
import contextlib
import itertools
import multiprocessing
import os
import runpy
import shutil
import signal
import tempfile
import threading
import time
from multiprocessing import connection, resource_tracker

from trelvox_computer.batch import entry, tree, worker
from trelvox_computer.batch.records import (FAILED, TIMED_OUT, Record, WorkerLost, failed,
                                            not_run)

# How long the idle workers told to stop may take, all together, before
# they are ended all the same.
STOP_GRACE = 5.0
# How long a worker whose pipe has closed may take to end, before its record
# says only that.
LOST_GRACE = 1.0
# Workers in a row that end before they are ready: the environment is broken.
START_FAILURES = 3
# The longest single wait, whatever the timeout (the system's own limit is
# about 24.8 days).
LONGEST_WAIT = 3600.0


class _Worker:
    """A worker process, its pipe, its lifeline and the task it holds."""

    def __init__(self, context, batch, tempdir, task, workers):
        """Start a worker for `task` and add it to `workers`, before it
        starts: whatever interrupts the batch from then on, its clean-up
        knows of this worker. If no process can be made (an OSError),
        `workers` is left as it was."""
        self.tempdir = tempdir
        self.ready = False
        self.lost = False
        self.task = None
        self.since = time.monotonic()
        self.conn, child = context.Pipe()
        # Nobody writes to it: the worker sees its end when this one closes,
        # also when this process dies.
        lifeline, self.lifeline = context.Pipe(duplex=False)
        self.process = context.Process(
            target=runpy.run_path, args=(entry.__file__,),
            kwargs=dict(run_name=entry.RUN_NAME,
                        init_globals=dict(conn=child, lifeline=lifeline, tempdir=tempdir)),
            name="trelvox-batch-worker", daemon=True)
        self.tree = tree.Alone(self.process)
        workers.append(self)
        try:
            with _ctrl_c_held():
                self.process.start()
        except BaseException:
            if not self.started:
                workers.remove(self)
                self.conn.close()
                self.lifeline.close()
            raise
        finally:
            child.close()  # so that the worker's end closing is seen here as EOF
            lifeline.close()
        self.tree = tree.of(self.process)
        self._send(batch)
        if task is not None:
            self.give(task)

    def give(self, task):
        self.task = task
        self.since = time.monotonic()
        self._send(task)

    def collect(self, timeout):
        """A finished (index, record), or None. Sets `lost` when this worker
        must be ended: it has gone, could not start, or held its model past
        the timeout."""
        alive = self.process.is_alive()  # first: what it sent before it ended is in the pipe now
        model = self.task.model if self.task is not None else None
        try:
            while self.conn.poll():
                message = self.conn.recv()
                if isinstance(message, str):
                    self.ready = True
                elif isinstance(message, tuple):  # the exception it could not start for
                    self.lost = True
                    return self._finish(Record(model, FAILED, self._elapsed(),
                                               error=message[0],
                                               message="The worker could not start: %s"
                                               % message[1]))
                else:
                    return self._finish(message)
        except (EOFError, OSError):
            alive = False  # it has closed its end: it has gone, or is going
        except Exception as e:  # a record holding a result that cannot be rebuilt here
            return self._finish(Record(
                model, FAILED, self._elapsed(), error=type(e).__name__,
                message="post's result could not be rebuilt in the batch's process: %s" % e))
        if not alive:
            self.lost = True
            # Its pipe may close a moment before its end can be read: wait
            # that moment, so that the record says how it ended.
            self.process.join(LOST_GRACE)
            error = WorkerLost("The worker process ended while %s (%s)." % (
                "solving" if self.ready else "starting", _how_it_ended(self.process.exitcode)))
            return self._finish(failed(model, self._elapsed(), error))
        if self.deadline(timeout) is not None and time.monotonic() >= self.deadline(timeout):
            self.lost = True
            what = "the worker was ended" if self.ready else (
                "the worker, still starting (interpreter, import, set-up), was ended")
            return self._finish(Record(model, TIMED_OUT, self._elapsed(),
                                       message="No result within %g s: %s." % (timeout, what)))
        return None

    def deadline(self, timeout):
        if self.task is None or timeout is None:
            return None
        return self.since + timeout

    def stop(self):
        """Let an idle worker end by itself."""
        self._send(None)

    def kill(self):
        self.tree.kill()

    @property
    def started(self):
        return self.process.pid is not None

    def alive(self):
        return self.started and self.process.is_alive()

    def end(self):
        """End it and what it started; release what it held; remove its folder."""
        if self.started:
            self.kill()
            self.process.join()
            self.process.close()
        self.conn.close()
        self.lifeline.close()
        self.tree.close()
        shutil.rmtree(self.tempdir, ignore_errors=True)

    def _send(self, message):
        with contextlib.suppress(OSError):  # it has gone: collect finds out
            self.conn.send(message)

    def _elapsed(self):
        return time.monotonic() - self.since

    def _finish(self, record):
        """(index, record) for the task it held, which it holds no more."""
        if self.task is None:
            return None
        index = self.task.index
        self.task = None
        return index, record


def _how_it_ended(exitcode):
    if exitcode is None:
        return "its pipe closed"
    if exitcode < 0:
        with contextlib.suppress(ValueError):
            return "killed by %s" % signal.Signals(-exitcode).name
    return "exit code %s" % exitcode


@contextlib.contextmanager
def _ctrl_c_held():
    """Hold Ctrl-C back while a worker is started: the new process inherits
    the mask, so it sees none before it has left the batch's process group.
    A signal that came meanwhile is handled once the worker has started,
    not in the middle of starting it."""
    with _signals_recorded() as received:
        if hasattr(signal, "pthread_sigmask"):
            # Starting multiprocessing's resource tracker unblocks SIGINT
            # after it: it must already run.
            resource_tracker.ensure_running()
            held = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
            try:
                yield
            finally:
                signal.pthread_sigmask(signal.SIG_SETMASK, held)
        else:
            yield
    for signum in received:
        signal.getsignal(signum)(signum, None)


def run(tasks, batch, jobs, timeout):
    """Yield (index, record) for each Task of `tasks`, as it finishes."""
    context = multiprocessing.get_context("spawn")
    pending = collections.deque(tasks)
    workers = []
    folder = tempfile.mkdtemp(prefix="trelvox-batch-")
    numbers = itertools.count(1)
    start_failures, last_failure = 0, None
    try:
        while pending or any(w.task is not None for w in workers):
            if start_failures >= START_FAILURES:
                why = ("Not run: %d batch workers in a row ended before they were ready; "
                       "the last: %s" % (start_failures, last_failure))
                while pending:
                    task = pending.popleft()
                    yield task.index, not_run(task.model, why)
            for w in workers:
                if w.ready and w.task is None and pending:
                    w.give(pending.popleft())
            while pending and len(workers) < jobs and start_failures < START_FAILURES:
                task = pending.popleft()
                tempdir = os.path.join(folder, "worker-%d" % next(numbers))
                try:
                    _Worker(context, batch, tempdir, task, workers)
                except Exception as e:  # no process can be made now (EAGAIN, EMFILE ...)
                    start_failures, last_failure = start_failures + 1, e
                    yield task.index, failed(task.model, 0.0, e)
            if not workers:
                continue
            _wait(workers, timeout)
            for w in list(workers):
                was_ready = w.ready
                finished = w.collect(timeout)
                if w.ready and not was_ready:
                    start_failures = 0
                if w.lost:
                    workers.remove(w)
                    w.end()
                    if not w.ready:
                        start_failures += 1
                        last_failure = finished[1].message if finished else "it ended"
                if finished is not None:
                    yield finished
    except Exception as e:
        # A fault of the batch itself: the models it had not finished are
        # still recorded.
        left = list(pending) + [w.task for w in workers if w.task is not None]
        for task in sorted(left):
            yield task.index, not_run(task.model, "The batch stopped: %s: %s"
                                      % (type(e).__name__, e))
    finally:
        _end_all(workers)
        shutil.rmtree(folder, ignore_errors=True)


def _wait(workers, timeout):
    """Until a worker says something or ends, or the nearest deadline."""
    deadlines = [d for d in (w.deadline(timeout) for w in workers) if d is not None]
    wait = min(deadlines) - time.monotonic() if deadlines else LONGEST_WAIT
    connection.wait([w.conn for w in workers] + [w.process.sentinel for w in workers],
                    min(max(0.0, wait), LONGEST_WAIT))


def _end_all(workers):
    """Tell every worker at once (idle ones to leave, the others are ended),
    wait one grace period for the idle ones, then end what is left. A
    signal meanwhile cuts the grace period short."""
    with _signals_recorded() as received:
        for w in workers:
            if w.ready and w.task is None:
                w.stop()
            elif w.started:
                w.kill()
        deadline = time.monotonic() + STOP_GRACE
        while not received and time.monotonic() < deadline:
            alive = [w.process.sentinel for w in workers if w.alive()]
            if not alive:
                break
            connection.wait(alive, min(0.1, max(0.0, deadline - time.monotonic())))
        for w in workers:
            w.end()
        del workers[:]


@contextlib.contextmanager
def _signals_recorded():
    """Within: the signals the program handles (Ctrl-C's KeyboardInterrupt,
    the command's SIGTERM and SIGHUP) are only recorded, in the list given."""
    received = []
    saved = {}
    if threading.current_thread() is threading.main_thread():
        for name in ("SIGINT", "SIGTERM", "SIGHUP"):
            signum = getattr(signal, name, None)
            if signum is not None and callable(signal.getsignal(signum)):
                saved[signum] = signal.signal(signum, lambda signum, _: received.append(signum))
    try:
        yield received
    finally:
        for signum, handler in saved.items():
            signal.signal(signum, handler)
