"""solve, solvePipingModel, solveStructureModel and disposeSolution."""
import os
import sys
import threading
import types
import uuid

import pytest

import pythoncom
from trelvox_standin.Trelvox.PipeStress import Core as PipeStressCore

INVALID_SOLVER = "Invalid solver name. use 'Aster' or 'PipeStress'.\n"


@pytest.fixture
def model_dir(tmp_path):
    directory = tmp_path / "m"
    directory.mkdir()
    (directory / "loads.thf").write_text("t")
    return directory


def saved(core, directory, name="pump.tovix", kind="piping"):
    """A model saved with core.saveTovix (which writes its .fre too)."""
    model = core.createPipingTovix() if kind == "piping" else core.createStructureTovix()
    path = str(directory / name)
    core.saveTovix(model, path)
    return path


class Disposable:
    def __init__(self, error=None):
        self.disposed = 0
        self.error = error

    def Dispose(self):
        self.disposed += 1
        if self.error:
            raise self.error


@pytest.mark.parametrize("solver, program", [("Aster", "aster"), ("PipeStress", "pipestress")])
def test_solve_in_the_model_directory(ready, model_dir, private_temp, capsys, solver, program):
    path = saved(ready, model_dir)
    before = sorted(os.listdir(model_dir))
    earlier = ready._Solution_ = Disposable()

    solution = ready.solve(path, solver, False)

    assert solution is ready._Solution_
    assert solution.GetResult("solver") == program
    assert os.path.dirname(solution.FileName) == str(model_dir)
    assert earlier.disposed == 1
    assert ready._tempDirectory_ is None and os.listdir(private_temp) == []
    assert set(os.listdir(model_dir)) > set(before)  # the solver's output, beside the model
    assert capsys.readouterr().out.endswith(" loaded\n")


@pytest.mark.parametrize("fre", ["pump.fre", "conception.fre"])
def test_solve_in_a_sandbox(ready, model_dir, private_temp, fre):
    path = saved(ready, model_dir)
    if fre == "pump.fre":
        os.rename(model_dir / "conception.fre", model_dir / "pump.fre")
    (model_dir / "notes.txt").write_text("not copied")
    (model_dir / "other.tovix").write_text("not copied")

    solution = ready.solve(path, "PipeStress", "yes")

    [name] = os.listdir(private_temp)
    sandbox = str(private_temp / name)
    assert str(uuid.UUID(name)) == name and uuid.UUID(name).version == 4
    assert ready._tempDirectory_ == sandbox
    assert os.path.dirname(solution.FileName) == sandbox
    assert solution.Solver.Model.FileName == os.path.join(sandbox, "pump.tovix")
    assert solution.GetResult("input") == fre and solution.GetResult("thf") == "loads.thf"
    inputs = {"pump.tovix", fre, "loads.thf"}
    assert inputs <= set(os.listdir(sandbox))
    assert not {"notes.txt", "other.tovix"} & set(os.listdir(sandbox))

    ready.disposeSolution()
    assert solution.IsDisposed and ready._Solution_ is None
    assert not os.path.exists(sandbox) and ready._tempDirectory_ == sandbox
    ready.disposeSolution()  # nothing left to do


@pytest.mark.parametrize("sandbox, used", [
    (1, True), ("x", True), (True, True), (False, False), (0, False), (None, False), ("", False)])
def test_any_true_value_selects_the_sandbox(ready, model_dir, private_temp, sandbox, used):
    path = saved(ready, model_dir)
    ready._Aster_ = None  # no run: the sandbox is made all the same

    assert ready.solve(path, "Aster", sandbox) is None
    assert len(os.listdir(private_temp)) == used
    assert (ready._tempDirectory_ is not None) == used


def test_a_structure_model_is_solved_with_code_aster(ready, model_dir, private_temp):
    path = saved(ready, model_dir, "frame.tovix", kind="structure")
    assert ready.solve(path, "PipeStress", False).GetResult("solver") == "aster"


def test_invalid_filename_changes_nothing(ready, model_dir, capsys):
    earlier = ready._Solution_ = Disposable()
    ready._tempDirectory_ = str(model_dir)
    assert ready.solve(str(model_dir / "missing.tovix"), "Aster", True) is None
    assert capsys.readouterr().out == "Invalid filename\n"
    assert ready._Solution_ is earlier and earlier.disposed == 0
    assert ready._tempDirectory_ == str(model_dir) and model_dir.is_dir()


def test_an_unloadable_file_leaves_a_recorded_sandbox(ready, model_dir, private_temp, capsys):
    path = model_dir / "broken.tovix"
    path.write_text("not a model")
    assert ready.solve(str(path), "Aster", True) is None
    assert capsys.readouterr().out.endswith("Invalid tovix\n")
    [name] = os.listdir(private_temp)
    assert ready._tempDirectory_ == str(private_temp / name)
    ready.disposeSolution()
    assert os.listdir(private_temp) == []


def test_a_piping_model_with_another_solver_name(ready, model_dir, capsys):
    path = saved(ready, model_dir)
    capsys.readouterr()
    assert ready.solve(path, "aster", False) is None
    assert capsys.readouterr().out == INVALID_SOLVER
    assert ready._Solution_ is None


def test_a_model_of_neither_kind_gives_none_silently(ready, model_dir, monkeypatch, capsys):
    path = saved(ready, model_dir)
    monkeypatch.setattr(ready, "loadTovix", lambda f: types.SimpleNamespace(CalculationCode=1))
    capsys.readouterr()
    assert ready.solve(path, "Aster", False) is None
    assert capsys.readouterr().out == ""


def test_a_bare_file_name_raises_the_listing_error(ready, model_dir, monkeypatch):
    path = saved(ready, model_dir)
    monkeypatch.chdir(model_dir)
    earlier = ready._Solution_ = Disposable()
    with pytest.raises(FileNotFoundError):
        ready.solve(os.path.basename(path), "Aster", False)
    assert earlier.disposed == 1


@pytest.mark.parametrize("solver, configured", [("Aster", "_Aster_"), ("PipeStress", "_PipeStress_")])
def test_an_unconfigured_solver_returns_none_without_a_run(ready, model_dir, capsys, solver,
                                                           configured):
    path = saved(ready, model_dir)
    model = ready.loadTovix(path)
    setattr(ready, configured, None)
    earlier = ready._Solution_ = Disposable()
    capsys.readouterr()
    assert ready.solvePipingModel(model, path, solver, str(model_dir)) is None
    assert ready._Solution_ is None and earlier.disposed == 0
    assert capsys.readouterr().out == "" and pythoncom.events() == []


def test_model_checks(ready, model_dir):
    piping = ready.loadTovix(saved(ready, model_dir))
    structure = ready.loadTovix(saved(ready, model_dir, "frame.tovix", kind="structure"))
    cases = [
        (lambda: ready.solvePipingModel(None, "p", "Aster", "d"), "Invalid tovix."),
        (lambda: ready.solveStructureModel(None, "p", "d"), "Invalid tovix."),
        (lambda: ready.solvePipingModel(structure, "p", "Aster", "d"),
         "The tovix is not a piping model."),
        (lambda: ready.solveStructureModel(piping, "p", "d"), "The tovix is not a structure model."),
    ]
    for call, message in cases:
        with pytest.raises(OSError) as raised:
            call()
        assert str(raised.value) == message


@pytest.fixture
def threads(monkeypatch, ready):
    """Every worker thread the module makes, with how it was made."""
    made = []

    class Recorded(threading.Thread):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            self.made_with = (args, kwargs)
            self.calls = []
            made.append(self)

        def setDaemon(self, daemonic):
            self.calls.append(("setDaemon", daemonic))
            super().setDaemon(daemonic)

        @property
        def daemon(self):
            return threading.Thread.daemon.fget(self)

        @daemon.setter
        def daemon(self, daemonic):
            self.calls.append(("daemon", daemonic))
            threading.Thread.daemon.fset(self, daemonic)

        def start(self):
            self.calls.append(("start",))
            super().start()

        def join(self, *args):
            self.calls.append(("join",) + args)
            super().join(*args)

    monkeypatch.setattr(ready, "threading", types.SimpleNamespace(Thread=Recorded))
    return made


@pytest.mark.parametrize("solver, run", [("Aster", "_AsterSolve"), ("PipeStress", "_PipeStressSolve")])
def test_each_run_has_a_daemon_worker_thread_of_its_own(ready, model_dir, threads, solver, run):
    path = saved(ready, model_dir)
    model = ready.loadTovix(path)

    solution = ready.solvePipingModel(model, path, solver, str(model_dir))

    [worker] = threads
    assert worker.made_with == ((), {"target": getattr(ready, run),
                                     "args": (model, path, str(model_dir))})
    # setDaemon, deprecated from Python 3.10, only where it is not.
    setDaemon = [("setDaemon", True)] if sys.version_info < (3, 10) else []
    assert worker.calls == setDaemon + [("daemon", True), ("start",), ("join",)]
    assert worker.daemon and not worker.is_alive()
    assert solution is ready._Solution_ and solution is not None
    assert pythoncom.events() == [(worker.ident, "enter"), (worker.ident, "leave")]
    assert worker.ident != threading.get_ident()


@pytest.mark.standin_only("replaces the stand-in's PipeStressSolver")
def test_an_error_in_the_worker_goes_to_the_thread_hook_not_the_caller(ready, model_dir,
                                                                       monkeypatch):
    path = saved(ready, model_dir)

    def refuse(*args):
        raise RuntimeError("no licence")

    uncaught = []
    monkeypatch.setattr(PipeStressCore, "PipeStressSolver", refuse)
    monkeypatch.setattr(threading, "excepthook", uncaught.append)

    assert ready.solve(path, "PipeStress", False) is None

    [error] = uncaught
    assert (error.exc_type, str(error.exc_value)) == (RuntimeError, "no licence")
    assert error.thread is not threading.current_thread()
    assert [action for _, action in pythoncom.events()] == ["enter", "leave"]


def test_dispose_after_import_does_nothing(capsys):
    from trelvox_computer import trelvox_core as core
    assert core.disposeSolution() is None
    assert capsys.readouterr() == ("", "")


def test_a_sandbox_that_cannot_be_deleted_is_reported(ready, model_dir, private_temp, monkeypatch, capsys):
    solution = ready.solve(saved(ready, model_dir), "Aster", True)
    sandbox = ready._tempDirectory_

    def rmtree(path):
        raise PermissionError("file in use: %s" % os.path.basename(path))

    monkeypatch.setattr(ready, "shutil", types.SimpleNamespace(rmtree=rmtree))
    capsys.readouterr()
    assert ready.disposeSolution() is None
    assert capsys.readouterr().out == (
        "Impossible to delete temp directory : file in use: %s\n" % os.path.basename(sandbox))
    assert solution.IsDisposed and ready._Solution_ is None
    assert os.path.isdir(sandbox) and ready._tempDirectory_ == sandbox


def test_a_solution_that_cannot_be_disposed(ready, model_dir):
    ready._tempDirectory_ = str(model_dir)
    failing = ready._Solution_ = Disposable(error=RuntimeError("file locked"))
    with pytest.raises(RuntimeError, match="file locked"):
        ready.disposeSolution()
    assert ready._Solution_ is failing and model_dir.is_dir()
