"""The PIPESTRESS and Code_Aster solver classes, their programs and Solution."""
import time

import pytest

from trelvox_standin import testing
from trelvox_standin.installation import solver_delay_variable, solver_failure_variable
from trelvox_standin.System import InvalidOperationException, ObjectDisposedException
from trelvox_standin.System.Globalization import CultureInfo
from trelvox_standin.System.Threading import Thread


@pytest.fixture
def core(installation):
    testing.load_assemblies(installation)
    import Trelvox.Aster.Core as aster
    import Trelvox.PipeStress.Core as pipestress
    import Trelvox.Quendra.Core as quendra
    return pipestress, aster, quendra


@pytest.fixture
def run_dir(tmp_path):
    directory = tmp_path / "run"
    directory.mkdir()
    (directory / "pump.fre").write_text("MODEL PIPING\nNODE 1\nNODE 2\nEND\n")
    (directory / "loads.thf").write_text("t")
    return directory


def test_pipestress_run_leaves_results_that_a_solution_keeps(installation, core, run_dir):
    pipestress, _, quendra = core
    solver = pipestress.PipeStressSolver(str(installation.pipestress_solver), quendra.Model(),
                                         str(run_dir / "pump.fre"), str(run_dir / "loads.thf"))
    assert solver.Run() == 0
    assert solver.GetAnalysisModel().NodeCount == 2
    solution = quendra.Solution(None, solver)
    assert (solution.GetResult("input"), solution.GetResult("thf")) == ("pump.fre", "loads.thf")
    solution.Dispose()
    assert solver.IsDisposed
    with pytest.raises(ObjectDisposedException):
        solution.GetResult("nodes")


@pytest.mark.parametrize("change, code", [
    ({"thf": ""}, 1),                    # a warning, not ignored
    ({"thf": "", "ignore": True}, 0),
    ({"fre": "missing.fre"}, 2),
    ({"env": "7"}, 7),
])
def test_pipestress_failures(installation, core, run_dir, monkeypatch, change, code):
    pipestress, _, quendra = core
    if "env" in change:
        monkeypatch.setenv(solver_failure_variable("pipestress"), change["env"])
    thf = change.get("thf", str(run_dir / "loads.thf"))
    solver = pipestress.PipeStressSolver(str(installation.pipestress_solver), quendra.Model(),
                                         str(run_dir / change.get("fre", "pump.fre")), thf)
    solver.IgnoreWarnings = change.get("ignore", False)
    assert solver.Run() == code
    assert (solver.GetAnalysisModel() is None) == (code != 0)


def test_a_delay_makes_a_solver_of_fixed_duration(installation, core, run_dir, monkeypatch):
    pipestress, _, quendra = core
    monkeypatch.setenv(solver_delay_variable("pipestress"), "0.5")
    solver = pipestress.PipeStressSolver(str(installation.pipestress_solver), quendra.Model(),
                                         str(run_dir / "pump.fre"), str(run_dir / "loads.thf"))
    started = time.monotonic()
    assert solver.Run() == 0
    assert time.monotonic() - started >= 0.5
    assert solver.GetAnalysisModel().NodeCount == 2


def test_aster_needs_its_analysis_model_in_a_point_culture(installation, core, run_dir):
    _, aster, quendra = core
    model = quendra.Model()
    model.SaveToFile(str(run_dir / "pump.tovix"))
    solver = aster.AsterSolver(str(installation.aster_solver), model, str(run_dir / "pump.tovix"),
                               str(run_dir / "loads.thf"), False)
    with pytest.raises(InvalidOperationException):
        solver.Run()
    assert solver.BuildAnalysisModel(False) == 0
    assert solver.Run() == 3  # the default culture writes 0,001
    Thread.CurrentThread.CurrentCulture = CultureInfo("en-US")
    solver.BuildAnalysisModel(False)
    assert solver.Run() == 0
    missing = aster.AsterSolver(str(installation.aster_solver), model, str(run_dir / "x.tovix"),
                                "", False)
    assert missing.BuildAnalysisModel(False) == -1
