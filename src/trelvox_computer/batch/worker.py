"""What runs where the models are solved: in a worker process of the batch's
own pool, or as a task of any concurrent.futures executor (Dask included).

The module keeps one current solution per process, so a process solves one
model at a time; set-up is done once per process and installation.
"""
import collections
import contextlib
import dataclasses
import io
import os
import shutil
import tempfile
import threading
import time
from multiprocessing import reduction
from typing import Any, Callable, Optional

from trelvox_computer import trelvox_core as core
from trelvox_computer.batch.records import NO_SOLUTION, SOLVED, Record, failed

READY = "ready"
# What a record says when `solve` gave None and printed nothing about why.
SILENT_NO_SOLUTION = "the solver gave no solution"


@dataclasses.dataclass(frozen=True)
class Batch:
    """What every model of a batch is solved with."""

    installation: str
    solver: str
    sandbox: bool = True
    settings: Optional[str] = None
    data_sources: Optional[str] = None
    post: Optional[Callable[[Any, str, Any], Any]] = None


# One model: its place in the batch, its name as given, its absolute path,
# and whether it must be solved from input written afresh, in a sandbox of
# its own (its folder's "conception.fre" serves other models too).
Task = collections.namedtuple("Task", "index model path own_input")

_one_at_a_time = threading.Lock()
_set_up_for = None


def ensure_setup(batch):
    """Set the module up for the batch's installation, unless it already is."""
    global _set_up_for
    wanted = (batch.installation, batch.settings, batch.data_sources)
    if _set_up_for == wanted and core._validSetup_:
        return
    _set_up_for = None
    if batch.settings is not None:
        core._settingsPath_ = batch.settings
    if batch.data_sources is not None:
        core._dataSourcesPath_ = batch.data_sources
    if not core.setup_trelvox_computer(batch.installation, core.TrelvoxModule.All):
        raise OSError("Set-up failed: %s has no Extensions folder" % batch.installation)
    _set_up_for = wanted


def solve_one(batch, task):
    """Solve the task's model and return its Record.

    Whatever the model does wrong ends up in the record; only the loss of
    the process itself escapes.
    """
    with _one_at_a_time:
        return _recorded(batch, task)


def run_task(batch, prefix, task):
    """solve_one as a task of an executor, whose process the batch does not
    own: its sandboxes go into a folder of the task under the process's
    temporary directory (`prefix`, the batch's, and the task's index),
    removed when the task ends; the batch removes the folders of its prefix
    too, in case a process was killed in the middle."""
    with _one_at_a_time:
        folder = os.path.join(tempfile.gettempdir(), "%s%d" % (prefix, task.index))
        os.makedirs(folder, exist_ok=True)
        before, tempfile.tempdir = tempfile.tempdir, folder
        try:
            return _recorded(batch, task)
        finally:
            tempfile.tempdir = before
            shutil.rmtree(folder, ignore_errors=True)


def _recorded(batch, task):
    printed = io.StringIO()
    started = time.perf_counter()
    with contextlib.redirect_stdout(printed):
        outcome = _solve(batch, task, printed)
    return dataclasses.replace(outcome, seconds=time.perf_counter() - started,
                               output=tuple(printed.getvalue().splitlines()))


def _solve(batch, task, printed):
    run_directory = None
    try:
        ensure_setup(batch)
        with _input(batch, task) as (path, sandbox):
            sandbox_before = core._tempDirectory_
            try:
                solution = core.solve(path, batch.solver, sandbox)
                run_directory = _run_directory(sandbox, path, sandbox_before)
                if solution is None:
                    return Record(task.model, NO_SOLUTION, 0.0,
                                  message=_why_none(printed.getvalue()),
                                  run_directory=run_directory)
                result = batch.post(core, task.model, solution) if batch.post is not None else None
                return Record(task.model, SOLVED, 0.0, run_directory=run_directory, result=result)
            finally:
                # Also when post raised: the next model starts from a clean slate.
                core.disposeSolution()
    except Exception as e:
        return failed(task.model, 0.0, e, run_directory=run_directory)


@contextlib.contextmanager
def _input(batch, task):
    """(path, sandbox) to solve the task's model with.

    A model whose input would be a "conception.fre" that other models
    share is copied, with the .thf file a sandbox would take, into a folder
    of its own without it, and solved there in place: the module then
    writes its input afresh from the model."""
    if not task.own_input:
        yield task.path, batch.sandbox
        return
    folder = tempfile.mkdtemp(prefix="own-input-")
    try:
        copy = os.path.join(folder, os.path.basename(task.path))
        shutil.copy(task.path, copy)
        thf = core.find_first_file(os.path.dirname(task.path), ".thf")
        if thf:
            shutil.copy(thf, folder)
        yield copy, False
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _run_directory(sandbox, path, sandbox_before):
    if sandbox:
        created = core._tempDirectory_
        return created if created != sandbox_before else None
    return os.path.dirname(path) if os.path.exists(path) else None


def _why_none(printed):
    """The module's own message, e.g. "Invalid tovix": its last line that is
    not an assembly's load line."""
    for line in reversed(printed.splitlines()):
        if line.strip() and not line.endswith(" loaded"):
            return line
    return SILENT_NO_SOLUTION


def _pickled(task, record):
    try:
        return reduction.ForkingPickler.dumps(record)
    except Exception as e:  # post's result cannot be pickled
        return reduction.ForkingPickler.dumps(failed(
            task.model, record.seconds, e, run_directory=record.run_directory,
            output=record.output))


def serve(conn, batch, tempdir):
    """A worker process of the batch's own pool, once started (entry.py):
    set up, say so, then solve each Task received until told to stop (None)
    or left alone."""
    # Sandboxes go into a folder of this worker, which the batch removes
    # even when it has to kill the worker in the middle of a solve.
    os.makedirs(tempdir, exist_ok=True)
    tempfile.tempdir = tempdir
    with contextlib.redirect_stdout(io.StringIO()):
        try:
            ensure_setup(batch)
        except Exception:
            pass  # tried again for each model, whose record then says why
    try:
        conn.send(READY)
        while True:
            task = conn.recv()
            if task is None:
                return
            conn.send_bytes(_pickled(task, solve_one(batch, task)))
    except (EOFError, OSError):
        return  # the batch has gone: what it started ends with it (entry.py)
