"""The batch's own pool of worker processes.

concurrent.futures.ProcessPoolExecutor breaks as a whole when one worker
dies, and cannot end a worker that hangs. Here each worker is a process
with a pipe of its own: a worker that dies, or hangs past the timeout, is
recorded against its model, ended with what it started, and replaced.
Workers are started with "spawn" on every platform: a fresh interpreter
that shares nothing with the caller's module state or threads.
"""
import collections
import contextlib
import multiprocessing
import os
import shutil
import signal
import tempfile
import threading
import time
from multiprocessing import connection

from trelvox_computer.batch import tree, worker
from trelvox_computer.batch.records import TIMED_OUT, Record, WorkerLost, failed

# How long a worker told to stop may take before it is ended all the same.
STOP_GRACE = 5.0


class StartFailed(RuntimeError):
    """A worker process ended before it was ready: the environment is broken."""


class _Worker:
    def __init__(self, context, batch, tempdir):
        self.conn, child = context.Pipe()
        self.process = context.Process(target=worker.worker_main, args=(child, batch, tempdir),
                                       name="trelvox-batch-worker", daemon=True)
        self.process.start()
        child.close()  # so that the worker's end closing is seen here as EOF
        self.tree = tree.of(self.process)
        self.tempdir = tempdir
        self.ready = False
        self.task = None  # (index, model) while it solves
        self.sent = 0.0
        self.lost = False

    def send(self, index, model, path):
        self.task = (index, model)
        self.sent = time.monotonic()
        self.conn.send((model, path))

    def collect(self, timeout):
        """A finished (index, record), or None. Sets `lost` when this worker
        must be ended: it died, or its model ran past the timeout."""
        try:
            while self.conn.poll():
                message = self.conn.recv()
                if message == worker.READY:
                    self.ready = True
                else:
                    return self._finish(message)
        except (EOFError, OSError):
            pass  # it has gone: see below
        if not self.process.is_alive():
            self.lost = True
            if not self.ready:
                raise StartFailed("A batch worker process ended while starting (%s)."
                                  % _how_it_ended(self.process.exitcode))
            if self.task is not None:
                error = WorkerLost("The worker process ended while solving (%s)."
                                   % _how_it_ended(self.process.exitcode))
                return self._finish(failed(self.task[1], self._elapsed(), error))
        elif self.task is not None and timeout is not None and self._elapsed() >= timeout:
            self.lost = True
            return self._finish(Record(self.task[1], TIMED_OUT, self._elapsed(),
                                       message="No result within %g s: the worker was ended."
                                       % timeout))
        return None

    def deadline(self, timeout):
        if self.task is None or timeout is None:
            return None
        return self.sent + timeout

    def stop(self):
        """Let an idle worker end by itself."""
        if self.task is None and not self.lost:
            with contextlib.suppress(OSError):
                self.conn.send(None)

    def end(self, wait):
        """Wait up to `wait` seconds for the worker to end, then end it and
        what it started (tree.py); remove its sandboxes."""
        self.process.join(wait)
        self.tree.kill()
        self.process.join()
        self.conn.close()
        self.tree.close()
        shutil.rmtree(self.tempdir, ignore_errors=True)

    def _elapsed(self):
        return time.monotonic() - self.sent

    def _finish(self, record):
        index, _ = self.task
        self.task = None
        return index, record


def _how_it_ended(exitcode):
    if exitcode is not None and exitcode < 0:
        with contextlib.suppress(ValueError):
            return "killed by %s" % signal.Signals(-exitcode).name
    return "exit code %s" % exitcode


@contextlib.contextmanager
def _no_interrupts():
    """Let a second Ctrl-C not cut the clean-up short."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def run(tasks, batch, jobs, timeout):
    """Yield (index, record) for each (index, model, path) of `tasks` as it finishes."""
    context = multiprocessing.get_context("spawn")
    pending = collections.deque(tasks)
    workers = []
    folder = tempfile.mkdtemp(prefix="trelvox-batch-")
    started = 0
    try:
        while pending or any(w.task is not None for w in workers):
            idle = sum(1 for w in workers if w.task is None)
            while len(workers) < jobs and idle < len(pending):
                started += 1
                workers.append(_Worker(context, batch, os.path.join(folder, "worker-%d" % started)))
                idle += 1
            for w in workers:
                if w.ready and w.task is None and pending:
                    w.send(*pending.popleft())
            _wait(workers, timeout)
            for w in list(workers):
                finished = w.collect(timeout)
                if w.lost:
                    w.end(0)
                    workers.remove(w)
                if finished is not None:
                    yield finished
    finally:
        with _no_interrupts():
            for w in workers:
                w.stop()
            for w in workers:
                w.end(STOP_GRACE if w.task is None else 0)
            shutil.rmtree(folder, ignore_errors=True)


def _wait(workers, timeout):
    """Until a worker says something or ends, or the nearest deadline."""
    deadlines = [d for d in (w.deadline(timeout) for w in workers) if d is not None]
    wait = max(0.0, min(deadlines) - time.monotonic()) if deadlines else None
    connection.wait([w.conn for w in workers] + [w.process.sentinel for w in workers], wait)
