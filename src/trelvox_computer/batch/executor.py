"""The batch on any concurrent.futures executor, a Dask client's included.

The executor owns its processes: the batch cannot end one. So it hands the
executor no more models than it runs at once, which makes a model's clock
start when its task starts; a model past the timeout is recorded as timed
out, and its task, which cannot be stopped, keeps its place until it ends
by itself (its late result is dropped). An
executor that breaks (a process pool whose process died) or refuses work
turns the models it held, and those it never took, into records.
"""
import collections
import concurrent.futures
import contextlib
import os
import shutil
import tempfile
import time
import uuid

from trelvox_computer.batch import worker
from trelvox_computer.batch.records import TIMED_OUT, Record, failed, not_run

# The longest single wait, whatever the timeout.
LONGEST_WAIT = 3600.0


def run(executor, tasks, batch, jobs, timeout):
    """Yield (index, record) for each Task of `tasks`, as it finishes."""
    slots = _slots(executor, jobs)
    # Each task's sandboxes go into a folder named with this prefix in its
    # process's temporary directory; removed here too, for tasks killed on
    # this machine.
    prefix = "trelvox-batch-%s-" % uuid.uuid4().hex
    pending = collections.deque(tasks)
    running = {}  # future -> (task, when it was handed over)
    held = set()  # futures past the timeout, still running
    try:
        while pending or running:
            refused = None
            while pending and len(running) + len(held) < slots:
                task = pending.popleft()
                try:
                    future = executor.submit(worker.run_task, batch, prefix, task)
                except Exception as e:  # broken, or shut down
                    refused = "Not run: the executor took no more tasks (%s: %s)." % (
                        type(e).__name__, e)
                    pending.appendleft(task)
                    break
                running[future] = (task, time.monotonic())
            if refused is not None:
                while pending:
                    task = pending.popleft()
                    yield task.index, not_run(task.model, refused)
            if not running and not (pending and held):
                continue
            done, _ = concurrent.futures.wait(set(running) | held, _wait(running, timeout),
                                              return_when=concurrent.futures.FIRST_COMPLETED)
            held -= done
            now = time.monotonic()
            for future in done & set(running):
                task, started = running.pop(future)
                yield task.index, _record_of(future, task, now - started)
            for future, (task, started) in list(running.items()):
                if timeout is not None and now - started >= timeout:
                    del running[future]
                    held.add(future)
                    yield task.index, Record(
                        task.model, TIMED_OUT, now - started,
                        message="No result within %g s of its start; its task is the "
                                "executor's and was left to end by itself." % timeout)
    finally:
        for future in list(running) + list(held):
            future.cancel()
        _remove_folders(prefix)


def _remove_folders(prefix):
    temp = tempfile.gettempdir()
    with contextlib.suppress(OSError):
        for name in os.listdir(temp):
            if name.startswith(prefix):
                shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


def _slots(executor, jobs):
    """Models handed over at once: `jobs`, and no more than the executor
    solves at a time (a process solves one model at a time)."""
    solving = _processes(executor)
    if jobs is None:
        return solving or os.cpu_count() or 1
    return min(jobs, solving) if solving else jobs


def _processes(executor):
    """How many processes the executor runs tasks in, when it says."""
    if isinstance(executor, concurrent.futures.ThreadPoolExecutor):
        return 1  # its threads share this process
    if isinstance(executor, concurrent.futures.ProcessPoolExecutor):
        return getattr(executor, "_max_workers", None)
    client = getattr(executor, "_client", None)  # a Dask client's executor
    try:
        return len(client.nthreads()) or None
    except Exception:
        return None


def _wait(running, timeout):
    if timeout is None or not running:
        return LONGEST_WAIT
    first = min(started for _, started in running.values())
    return min(max(0.0, first + timeout - time.monotonic()), LONGEST_WAIT)


def _record_of(future, task, seconds):
    try:
        return future.result()
    except Exception as e:  # the executor lost the task: a dead process, a cancelled task
        return failed(task.model, seconds, e)
