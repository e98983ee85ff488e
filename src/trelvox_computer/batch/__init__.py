"""Solve many models at once, each in a worker process, on this machine or a Dask cluster.

    records = solve_many(models, installation=DIR, solver="PipeStress", jobs=4)
    with solving(models, installation=DIR, solver="PipeStress") as results:
        for index, record in results: ...
    python -m trelvox_computer.batch --installation DIR --solver PipeStress MODEL...

Each worker process sets the module up once, then for each model calls
`solve(model, solver, sandbox)`, `post(core, model, solution)` when given,
and `disposeSolution()`. Every model gets one record, whatever happens. See
docs/batch.md.
"""
import contextlib
import math
import os
import pickle

from trelvox_computer.batch import executor as on_executor
from trelvox_computer.batch import pool
from trelvox_computer.batch.records import (FAILED, NO_SOLUTION, NOT_RUN, SOLVED, STATUSES,
                                            TIMED_OUT, Record, WorkerLost)
from trelvox_computer.batch.worker import Batch, Task

__all__ = ["solve_many", "solve_each", "solving", "Record", "WorkerLost", "SOLVERS",
           "SOLVED", "NO_SOLUTION", "FAILED", "TIMED_OUT", "NOT_RUN", "STATUSES"]

SOLVERS = ("Aster", "PipeStress")


def solve_many(models, *, installation, solver, sandbox=True, jobs=None, settings=None,
               data_sources=None, timeout=None, post=None, executor=None):
    """Solve every model and return one Record per model, in the order given.

    installation  the suite's installation directory, as the workers see it
    solver        "Aster" or "PipeStress"
    sandbox       solve each model in a temporary copy of its files (default)
    jobs          models solved at once (default: the number of CPUs, or
                  the executor's processes)
    settings, data_sources
                  the two settings files, when not at their usual place
    timeout       seconds a model may take, its worker's start-up and
                  set-up included, before its worker is ended
    post          post(core, model, solution), called in the worker while the
                  solution lives; its (picklable) result goes into the record
    executor      a concurrent.futures.Executor to run the models on instead
                  of the batch's own processes, e.g. a Dask client's
                  get_executor(); each of its processes solves one at a time

    Raises for arguments no model could run with, before anything runs;
    KeyboardInterrupt ends the workers and propagates.
    """
    models = list(models)
    records = [None] * len(models)
    with solving(models, installation=installation, solver=solver, sandbox=sandbox, jobs=jobs,
                 settings=settings, data_sources=data_sources, timeout=timeout, post=post,
                 executor=executor) as results:
        for index, record in results:
            records[index] = record
    return records


@contextlib.contextmanager
def solving(models, **options):
    """with solving(models, **options) as results: for index, record in results: ...

    solve_each as a block (the same arguments as solve_many): leaving it
    (a break, an exception) ends the batch's workers at once, on every
    interpreter.
    """
    results = solve_each(models, **options)
    try:
        yield results
    finally:
        results.close()


def solve_each(models, *, installation, solver, sandbox=True, jobs=None, settings=None,
               data_sources=None, timeout=None, post=None, executor=None):
    """Like solve_many, but return a generator of (index, record) pairs, one
    per model, as they finish.

    Closing it ends the batch's workers; so does leaving it by an exception
    raised in it, such as KeyboardInterrupt. A loop that breaks out of it
    leaves it to the garbage collector: on PyPy, which has no reference
    counting, use solving(), or contextlib.closing().
    """
    batch = Batch(_absolute(installation), solver, bool(sandbox), _absolute(settings),
                  _absolute(data_sources), post)
    jobs = _check(batch, jobs, timeout, executor)
    tasks = _tasks(models, batch)
    if executor is None:
        return pool.run(tasks, batch, jobs, timeout)
    return on_executor.run(executor, tasks, batch, jobs, timeout)


def _absolute(path):
    """An absolute path: the workers, on this machine or another, may not
    share this process's working directory."""
    return None if path is None else os.path.abspath(os.fspath(path))


def _check(batch, jobs, timeout, executor):
    """The number of jobs; raises for arguments that no model could run with."""
    if batch.solver not in SOLVERS:
        raise ValueError("solver must be one of %s, not %r" % (", ".join(SOLVERS), batch.solver))
    if jobs is None and executor is None:
        jobs = os.cpu_count() or 1
    if jobs is not None and (not isinstance(jobs, int) or isinstance(jobs, bool) or jobs < 1):
        raise ValueError("jobs must be a positive integer, not %r" % (jobs,))
    if timeout is not None and not 0 < timeout < math.inf:
        raise ValueError("timeout must be a positive number of seconds, not %r" % (timeout,))
    if batch.post is not None and not callable(batch.post):
        raise TypeError("post must be callable")
    if executor is None:
        try:
            pickle.dumps(batch)
        except Exception as e:
            raise TypeError("post must be picklable to reach the worker processes "
                            "(a function defined at module level): %s" % e) from None
    return jobs


def _tasks(models, batch):
    """One Task per model, by its absolute path."""
    names = [os.fspath(model) for model in models]
    paths = [os.path.abspath(name) for name in names]
    shared = _sharing_input(paths) if batch.solver == "PipeStress" else set()
    return [Task(index, name, path, index in shared)
            for index, (name, path) in enumerate(zip(names, paths))]


def _sharing_input(paths):
    """The indexes of the models whose PIPESTRESS input would be the
    "conception.fre" of a folder that holds other models too, in the batch
    or not: a model with no .fre file of its own (its name with .fre for
    its extension)."""
    by_folder = {}
    for index, path in enumerate(paths):
        by_folder.setdefault(os.path.dirname(path), []).append(index)
    shared = set()
    for folder, indexes in by_folder.items():
        names = _models_in(folder) | {os.path.normcase(os.path.basename(paths[i])) for i in indexes}
        for index in indexes:
            path = paths[index]
            others = names - {os.path.normcase(os.path.basename(path))}
            if others and os.path.isfile(path) and not os.path.exists(
                    os.path.splitext(path)[0] + ".fre"):
                shared.add(index)
    return shared


def _models_in(folder):
    try:
        names = os.listdir(folder)
    except OSError:
        return set()
    return {os.path.normcase(name) for name in names if name.lower().endswith(".tovix")}
