"""What runs where the models are solved: in a worker process of the batch's
own pool, or as a task of any concurrent.futures executor (Dask included).

The module keeps one current solution per process, so a process solves one
model at a time; set-up is done once per process and installation.
"""
import contextlib
import dataclasses
import io
import os
import signal
import tempfile
import threading
import time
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


def solve_one(batch, model, path):
    """Solve the model at `path` (named `model` in its record) and return its Record.

    Whatever the model does wrong ends up in the record; only the loss of
    the process itself escapes.
    """
    with _one_at_a_time:
        printed = io.StringIO()
        started = time.perf_counter()
        with contextlib.redirect_stdout(printed):
            outcome = _solve(batch, model, path, printed)
        return dataclasses.replace(outcome, seconds=time.perf_counter() - started,
                                   output=tuple(printed.getvalue().splitlines()))


def _solve(batch, model, path, printed):
    run_directory = None
    try:
        ensure_setup(batch)
        sandbox_before = core._tempDirectory_
        try:
            solution = core.solve(path, batch.solver, batch.sandbox)
            run_directory = _run_directory(batch, path, sandbox_before)
            if solution is None:
                return Record(model, NO_SOLUTION, 0.0, message=_why_none(printed.getvalue()),
                              run_directory=run_directory)
            result = batch.post(core, model, solution) if batch.post is not None else None
            return Record(model, SOLVED, 0.0, run_directory=run_directory, result=result)
        finally:
            # Also when post raised: the next model starts from a clean slate.
            core.disposeSolution()
    except Exception as e:
        return failed(model, 0.0, e, run_directory=run_directory)


def _run_directory(batch, path, sandbox_before):
    if batch.sandbox:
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


def worker_main(conn, batch, tempdir):
    """A worker process of the batch's own pool: set up, say so, then solve
    each (model, path) received until told to stop (None) or left alone."""
    if hasattr(os, "setpgrp"):
        # A group of its own: Ctrl-C at the terminal reaches the batch alone,
        # which ends its workers, and ending this group also ends a solver
        # program that is still running.
        os.setpgrp()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    # Sandboxes go into a folder of this worker, which the batch removes
    # even when it has to kill the worker in the middle of a solve.
    os.makedirs(tempdir, exist_ok=True)
    tempfile.tempdir = tempdir
    with contextlib.redirect_stdout(io.StringIO()):
        try:
            ensure_setup(batch)
        except Exception:
            pass  # tried again for each model, whose record then says why
    conn.send(READY)
    while True:
        try:
            task = conn.recv()
        except EOFError:
            return
        if task is None:
            return
        model, path = task
        record = solve_one(batch, model, path)
        try:
            conn.send(record)
        except Exception as e:  # post's result could not be pickled
            conn.send(failed(model, record.seconds, e, run_directory=record.run_directory,
                             output=record.output))
