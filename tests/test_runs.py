"""The solver runs _PipeStressSolve and _AsterSolve, called directly."""
import json
import threading
import types

import pytest

import pythoncom
from trelvox_standin.installation import solver_failure_variable
from trelvox_standin.System.Threading import Thread
from trelvox_standin.Trelvox.Aster import Core as AsterCore
from trelvox_standin.Trelvox.PipeStress import Core as PipeStressCore
from trelvox_standin.Trelvox.Quendra.Core import MODEL_FORMAT

RUNS = ["_PipeStressSolve", "_AsterSolve"]


@pytest.fixture
def made(monkeypatch):
    """Every solver the runs make, in order, with its constructor arguments."""
    made = []
    for module, name in ((PipeStressCore, "PipeStressSolver"), (AsterCore, "AsterSolver")):
        class Recorded(getattr(module, name)):
            def __init__(self, *args):
                super().__init__(*args)
                self.args = args
                made.append(self)

        monkeypatch.setattr(module, name, Recorded)
    return made


@pytest.fixture
def run_dir(ready, tmp_path, capsys):
    """A run directory, the solver assemblies loaded as the entry points do."""
    for dll in ("Trelvox.SDK.dll", "Trelvox.Helper.dll", "Trelvox.Quendra.Core.dll",
                "Trelvox.PipeStress.Core.dll", "Trelvox.Aster.Core.dll"):
        ready.load_dll(dll)
    capsys.readouterr()
    directory = tmp_path / "m"
    directory.mkdir()
    return directory


def model_file(core, directory, name="pump.tovix", nodes=(), kind="Quendra"):
    """A model saved under `name` (no .fre written) and loaded back."""
    path = directory / name
    path.write_text(json.dumps({"format": MODEL_FORMAT, "formatVersion": 1, "kind": kind,
                                "layers": ["0"], "nodes": list(nodes)}))
    return core.loadTovix(str(path)), str(path)


@pytest.mark.parametrize("model_name, present, used", [
    ("pump.tovix", ["pump.fre", "conception.fre"], "pump.fre"),
    ("pump.tovix", ["conception.fre"], "conception.fre"),
    ("plant.east.tovix", ["plant.fre", "plant.east.fre"], "plant.east.fre"),
    ("pump.tovix", [], "conception.fre"),  # written by writeFreFile first
])
def test_pipestress_input_file(ready, run_dir, made, model_name, present, used):
    model, path = model_file(ready, run_dir, model_name)
    for name in present:
        (run_dir / name).write_text("MODEL PIPING\nNODE 1\nEND\n")
    (run_dir / "loads.thf").write_text("t")

    assert ready._PipeStressSolve(model, path, str(run_dir)) is None

    [solver] = made
    assert solver.args == (ready._PipeStress_, model, str(run_dir / used), str(run_dir / "loads.thf"))
    assert solver.IgnoreWarnings is True
    assert ready._Solution_.Solver is solver and not solver.IsDisposed
    assert ready._Solution_.GetResult("input") == used
    if not present:
        assert "MODEL PIPING" in (run_dir / "conception.fre").read_text()


@pytest.mark.parametrize("run", RUNS)
def test_without_thf_the_run_goes_on_with_an_empty_path(ready, run_dir, made, run):
    model, path = model_file(ready, run_dir)
    (run_dir / "pump.fre").write_text("MODEL PIPING\nEND\n")

    getattr(ready, run)(model, path, str(run_dir))

    [solver] = made
    assert solver.args[3] == ""
    # The solver program fails on its "no .thf" warning unless told to ignore it.
    assert ready._Solution_.GetResult("warnings") != []


def test_aster_solver_arguments_and_culture_on_a_fresh_thread(ready, run_dir, made):
    model, path = model_file(ready, run_dir, nodes=[10, 20])
    (run_dir / "A.THF").write_text("t")
    cultures = []

    def work():
        ready._AsterSolve(model, path, str(run_dir))
        current = Thread.CurrentThread
        cultures.append((current.CurrentCulture, current.CurrentUICulture))

    worker = threading.Thread(target=work)
    worker.start()
    worker.join()

    [solver] = made
    assert solver.args == (ready._Aster_, model, path, str(run_dir / "A.THF"), False)
    assert cultures == [(ready._CultureInfo_, ready._CultureInfo_)]
    # A new thread's default culture writes a decimal comma, which the
    # solver program refuses: the run only solves in the set-up culture.
    assert ready._Solution_.GetResult("nodes") == 2


def test_pipestress_leaves_the_thread_culture_alone(ready, run_dir):
    model, path = model_file(ready, run_dir)
    (run_dir / "pump.fre").write_text("MODEL PIPING\nEND\n")
    cultures = []

    def work():
        before = Thread.CurrentThread.CurrentCulture
        ready._PipeStressSolve(model, path, str(run_dir))
        cultures.append((before, Thread.CurrentThread.CurrentCulture))

    worker = threading.Thread(target=work)
    worker.start()
    worker.join()
    [(before, after)] = cultures
    assert after == before != ready._CultureInfo_
    assert ready._Solution_ is not None


@pytest.mark.parametrize("run, program", [("_PipeStressSolve", "pipestress"), ("_AsterSolve", "aster")])
def test_a_solver_failure_disposes_of_the_solver_silently(ready, run_dir, made, monkeypatch,
                                                          capsys, run, program):
    model, path = model_file(ready, run_dir)
    (run_dir / "pump.fre").write_text("MODEL PIPING\nEND\n")
    monkeypatch.setenv(solver_failure_variable(program), "3")

    assert getattr(ready, run)(model, path, str(run_dir)) is None

    [solver] = made
    assert (solver.ExitCode, solver.IsDisposed) == (3, True)
    assert ready._Solution_ is None
    assert capsys.readouterr() == ("", "")


@pytest.mark.parametrize("nodes, solved", [(None, False), ([], True), ([7], True)])
def test_aster_analysis_model_below_zero_stops_before_run(ready, run_dir, made, nodes, solved):
    if nodes is None:  # no model file: BuildAnalysisModel gives -1
        model, _ = model_file(ready, run_dir)
        path = str(run_dir / "missing.tovix")
    else:
        model, path = model_file(ready, run_dir, nodes=nodes)

    ready._AsterSolve(model, path, str(run_dir))

    [solver] = made
    if solved:
        assert ready._Solution_.GetResult("nodes") == len(nodes)
        assert not solver.IsDisposed
    else:
        assert solver.ExitCode is None  # Run() never called
        assert solver.IsDisposed and ready._Solution_ is None


def test_pipestress_without_analysis_model_makes_no_solution(ready, run_dir, made):
    model, path = model_file(ready, run_dir)
    (run_dir / "pump.fre").write_text("* nothing to analyse\n")

    ready._PipeStressSolve(model, path, str(run_dir))

    [solver] = made
    assert solver.ExitCode == 0
    assert ready._Solution_ is None
    assert solver.IsDisposed


class Earlier:
    disposed = 0

    def Dispose(self):
        self.disposed += 1


def refuse(*args):
    raise RuntimeError("no licence")


@pytest.mark.parametrize("run", RUNS)
def test_an_error_in_the_run_still_leaves_the_apartment(ready, run_dir, monkeypatch, run):
    model, path = model_file(ready, run_dir)
    (run_dir / "pump.fre").write_text("MODEL PIPING\nEND\n")
    monkeypatch.setattr(PipeStressCore, "PipeStressSolver", refuse)
    monkeypatch.setattr(AsterCore, "AsterSolver", refuse)
    earlier = ready._Solution_ = Earlier()

    with pytest.raises(RuntimeError, match="no licence"):
        getattr(ready, run)(model, path, str(run_dir))

    me = threading.get_ident()
    assert pythoncom.events() == [(me, "enter"), (me, "leave")]
    assert pythoncom.apartment_depth() == 0
    assert ready._Solution_ is None and earlier.disposed == 0


def com_calls(monkeypatch, core, enter=None, leave=None):
    calls = []

    def step(name, error):
        def call():
            calls.append(name)
            if error:
                raise error
        return call

    monkeypatch.setattr(core, "pythoncom", types.SimpleNamespace(
        CoInitialize=step("enter", enter), CoUninitialize=step("leave", leave)))
    return calls


@pytest.mark.parametrize("run", RUNS)
def test_an_error_leaving_the_apartment_replaces_the_run_error(ready, run_dir, monkeypatch, run):
    model, path = model_file(ready, run_dir)
    (run_dir / "pump.fre").write_text("MODEL PIPING\nEND\n")
    monkeypatch.setattr(PipeStressCore, "PipeStressSolver", refuse)
    monkeypatch.setattr(AsterCore, "AsterSolver", refuse)
    calls = com_calls(monkeypatch, ready, leave=OSError("still busy"))

    with pytest.raises(OSError, match="still busy") as raised:
        getattr(ready, run)(model, path, str(run_dir))

    assert calls == ["enter", "leave"]
    assert str(raised.value.__context__) == "no licence"
    assert ready._Solution_ is None


@pytest.mark.parametrize("run", RUNS)
def test_a_failed_apartment_entry_ends_the_run_at_once(ready, run_dir, made, monkeypatch, run):
    model, path = model_file(ready, run_dir)
    calls = com_calls(monkeypatch, ready, enter=RuntimeError("apartment"))
    ready._Solution_ = Earlier()

    with pytest.raises(RuntimeError, match="apartment"):
        getattr(ready, run)(model, path, str(run_dir))

    assert calls == ["enter"] and made == []
    assert ready._Solution_ is None
