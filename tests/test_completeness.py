"""Every public function runs its main path against a full stand-in installation.

One script-like pass in a fresh folder calls all 35 functions with plausible
arguments, in an order where each call can use what the earlier ones made.
A function still unbuilt raises NotImplementedError; any other exception,
also one raised on a solver worker thread, is reported as a failure too.
"""
import json
import os
import tempfile
import threading

from harness.functions import public_functions
from trelvox_computer import trelvox_core as core

SCREEN = (1920, 1080)


class Script:
    """Calls module functions by name and keeps what went wrong."""

    def __init__(self):
        self.called = []
        self.not_built = []
        self.failed = []
        self.current = None

    def __call__(self, name, *args):
        self.called.append(name)
        self.current = name
        try:
            return getattr(core, name)(*args)
        except NotImplementedError:
            self.not_built.append(name)
        except Exception as e:
            self.failed.append("%s: %s: %s" % (name, type(e).__name__, e))
        return None

    def worker_failed(self, args):
        # A solver run's exception ends its worker thread without reaching
        # the caller; it still means the call did not run its main path.
        if issubclass(args.exc_type, NotImplementedError):
            self.not_built.append("%s (worker)" % self.current)
        else:
            self.failed.append("%s (worker): %s: %s" % (
                self.current, args.exc_type.__name__, args.exc_value))


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def test_every_function_runs(ready, installation, tmp_path, monkeypatch):
    work = tmp_path / "work"
    temp = tmp_path / "temp"  # sandboxes and directory copies land here
    for folder in (work / "pipe", work / "frame", temp):
        folder.mkdir(parents=True)
    monkeypatch.setattr(tempfile, "tempdir", str(temp))
    monkeypatch.chdir(work)
    run = Script()
    monkeypatch.setattr(threading, "excepthook", run.worker_failed)
    pipe_file = str(work / "pipe" / "pump.tovix")
    frame_file = str(work / "frame" / "rack.tovix")

    # Set-up and library loading.
    run("setup_trelvox_computer", str(installation.install_dir), core.TrelvoxModule.Quendra)
    run("load_dll", "Trelvox.Quendra.Project.dll")
    run("load_dll_c", "Trelvox.PipeStress.lib")
    run("FindSolverPaths", read_json(installation.settings_file))
    run("FindDataProjectPaths", read_json(installation.data_sources_file))
    from Trelvox.SDK import TrelvoxModule

    # Models, their .fre files and commands.
    piping = run("createPipingTovix")
    structure = run("createStructureTovix")
    run("createTovix", TrelvoxModule.Quendra)
    run("saveTovix", piping, pipe_file)
    run("saveTovix", structure, frame_file)
    run("writeFreFile", piping, pipe_file)
    found = run("getTovix", str(work / "pipe")) or pipe_file
    loaded = run("loadTovix", found) or piping
    command = run("createCommand", "RenumberNodes", loaded)
    run("executeCommand", command)

    # Solving, with and without sandbox, through every entry point.
    run("find_first_file", str(work / "pipe"), ".fre")
    run("copyDirectoryToTemp", str(work / "pipe"))
    solutions = [run("solve", pipe_file, "PipeStress", True)]
    run("disposeSolution")
    solutions.append(run("solve", frame_file, "Aster", False))
    run("disposeSolution")
    structure_loaded = run("loadTovix", frame_file) or structure
    solutions.append(run("solvePipingModel", loaded, pipe_file, "Aster", str(work / "pipe")))
    solutions.append(run("solveStructureModel", structure_loaded, frame_file,
                         str(work / "frame")))
    run("_PipeStressSolve", loaded, pipe_file, str(work / "pipe"))
    run("_AsterSolve", structure_loaded, frame_file, str(work / "frame"))
    run("disposeSolution")

    # Inspection.
    run("inspectClass", loaded, True)
    run("findNameSpaceAndAssembly", "Model")

    # Project folders, projects and studies.
    folder = run("addProjectFolder", str(work), "Plants") or str(work / "Plants")
    project = run("addPipingProject", folder, "Pump", "Study 1", *SCREEN) or \
        os.path.join(folder, "Pump")
    run("addStructureProject", folder, "Rack", "Study 1", *SCREEN)
    other = run("addProject", folder, "Spare", "Study 1", *SCREEN, TrelvoxModule.Zorvane) or \
        os.path.join(folder, "Spare")
    run("addPipingStudy", project, "Study 2", *SCREEN)
    run("addStructureStudy", project, "Study 3", *SCREEN)
    run("addStudy", project, "Study 4", *SCREEN, TrelvoxModule.Quendra)
    run("duplicateStudy", project, "Study 2", "Study 2 copy")
    run("removeStudy", project, "Study 4")
    run("removeProject", other)
    run("removeProjectFolder", folder)

    functions = list(public_functions(core))
    assert len(functions) == 35
    assert sorted(set(run.called)) == sorted(functions)
    not_built = list(dict.fromkeys(run.not_built))
    assert not not_built and not run.failed, "not built: %s\nfailed:\n  %s" % (
        ", ".join(not_built) or "-", "\n  ".join(run.failed) or "-")
    assert found == pipe_file
    assert None not in solutions
