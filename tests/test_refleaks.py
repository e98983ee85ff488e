"""Reference leaks: on a debug CPython (sys.gettotalrefcount), each
function's main paths and error paths, run again and again, leave the
interpreter's total reference count flat.  scripts/leaks.sh builds the
module for the debug interpreter and runs this; elsewhere it skips."""
import gc
import os
import shutil
import sys
import warnings

import pytest

import pythoncom
from harness import hostile
from harness.functions import public_functions
from harness.state import quick_installation, set_up
from trelvox_computer import trelvox_core as core
from trelvox_standin.installation import default_settings

debug_only = pytest.mark.skipif(not hasattr(sys, "gettotalrefcount"),
                                reason="counts references on a debug CPython (scripts/leaks.sh)")

WARMUP = 10
ROUNDS = 5
REPEATS = 20
# What a round may gain without a leak (a dict or free list growing once);
# a leak of one reference per call gains REPEATS per round.
ROUND_TOLERANCE = 6
TOTAL_TOLERANCE = 10

FUNCTIONS = public_functions(core)


class _Null:
    def write(self, text):
        return len(text)

    def flush(self):
        pass


def growth(case):
    """The total reference count's change over each round of calls."""
    def once():
        case()
        pythoncom.clear_events()  # the stand-in logs every apartment

    for _ in range(WARMUP):
        once()
    deltas = [0] * ROUNDS
    for i in range(ROUNDS):
        gc.collect()
        before = sys.gettotalrefcount()
        for _ in range(REPEATS):
            once()
        gc.collect()
        deltas[i] = sys.gettotalrefcount() - before
    return deltas


def assert_flat(case):
    saved = sys.stdout
    sys.stdout = _Null()
    try:
        with warnings.catch_warnings():
            # pytest keeps every warning it sees, and with them references
            # that the counts would take for leaks.
            warnings.simplefilter("ignore")
            # What the measuring itself costs, to take off.
            baseline = growth(lambda: None)
            deltas = [d - b for d, b in zip(growth(case), baseline)]
    finally:
        sys.stdout = saved
    assert max(deltas) <= ROUND_TOLERANCE and sum(deltas) <= TOTAL_TOLERANCE, (
        "total reference count grew by %s over %d rounds of %d calls" % (deltas, ROUNDS, REPEATS))


def quietly(function, *args, **kwargs):
    """Calls it and drops the result or the error (Interrupt included)."""
    try:
        function(*args, **kwargs)
    except (Exception, hostile.Interrupt):
        pass


class Quiet:
    """A command controller that keeps nothing (the stand-in's keeps every
    command it ran, by design)."""

    def AddCommand(self, command):
        if command is None:
            raise ValueError("command")


class Scene:
    """The module set up against a stand-in installation, with models, a
    project and files to work on."""

    def __init__(self, root):
        self.installation = quick_installation(root / "trelvox")
        assert set_up(self.installation) is True
        self.root = root
        self.models = str(root / "models")
        self.empty = str(root / "empty")
        self.projects = str(root / "projects")
        for folder in (self.models, self.empty, self.projects):
            os.makedirs(folder)
        # The solver runs rely on their entry points to have loaded these.
        for name in ("Trelvox.Aster.Core.dll", "Trelvox.PipeStress.Core.dll"):
            core.load_dll(name)
        self.piping = core.createPipingTovix()
        self.structure = core.createStructureTovix()
        self.piping_file = os.path.join(self.models, "pump.tovix")
        self.structure_file = os.path.join(self.models, "frame.tovix")
        core.saveTovix(self.piping, self.piping_file)
        core.saveTovix(self.structure, self.structure_file)
        with open(os.path.join(self.models, "a.thf"), "w") as f:
            f.write("THF\n")
        self.junk = os.path.join(self.empty, "junk.tovix")
        with open(self.junk, "w") as f:
            f.write("not a model\n")
        extensions = str(self.installation.extensions_dir)
        with open(os.path.join(extensions, "Bad.dll"), "w") as f:
            f.write("not a library\n")
        self.project = core.addPipingProject(self.projects, "Plant", "S1", 1920, 1080)
        assert self.project
        from Trelvox.SDK import TrelvoxModule
        self.net_kind = TrelvoxModule.Quendra
        self.settings = default_settings(self.installation)
        self.data_sources = {"CurrentDatasDirectory": "d", "CurrentProjectsDirectory": "p"}
        self.command = core.createCommand("AddNode", self.piping)
        core.disposeSolution()

    def reload(self, load, name):
        """A loader's whole path again: the name is taken off the list."""
        core._dlls_ = [n for n in core._dlls_ if n != name]
        load(name)


def main_paths(s):
    c = core
    solve_and_dispose = [
        lambda: c.solve(s.piping_file, "PipeStress", True),
        lambda: c.solve(s.piping_file, "Aster", False),
        lambda: c.solve(s.structure_file, "Aster", True),
        c.disposeSolution,
    ]
    return {
        "setup_trelvox_computer": [lambda: c.setup_trelvox_computer(
            str(s.installation.install_dir), c.TrelvoxModule.Zorvane)],
        "load_dll": [lambda: s.reload(c.load_dll, "Trelvox.Helper.dll")],
        "load_dll_c": [lambda: s.reload(c.load_dll_c, "Trelvox.PipeStress.lib")],
        "FindSolverPaths": [lambda: c.FindSolverPaths(s.settings)],
        "FindDataProjectPaths": [lambda: c.FindDataProjectPaths(s.data_sources)],
        "loadTovix": [lambda: c.loadTovix(s.piping_file)],
        "saveTovix": [lambda: c.saveTovix(s.piping, s.piping_file)],
        "getTovix": [lambda: c.getTovix(s.models)],
        "createTovix": [lambda: c.createTovix(s.net_kind)],
        "createPipingTovix": [c.createPipingTovix],
        "createStructureTovix": [c.createStructureTovix],
        "solve": solve_and_dispose,
        "disposeSolution": solve_and_dispose,
        "solvePipingModel": [lambda: c.solvePipingModel(s.piping, s.piping_file, "PipeStress", s.models),
                             lambda: c.solvePipingModel(s.piping, s.piping_file, "Aster", s.models)],
        "solveStructureModel": [lambda: c.solveStructureModel(s.structure, s.structure_file, s.models)],
        "_PipeStressSolve": [lambda: c._PipeStressSolve(s.piping, s.piping_file, s.models)],
        "_AsterSolve": [lambda: c._AsterSolve(s.structure, s.structure_file, s.models)],
        "find_first_file": [lambda: c.find_first_file(s.models, ".thf"),
                            lambda: c.find_first_file(s.models, ".nothing")],
        "copyDirectoryToTemp": [lambda: shutil.rmtree(c.copyDirectoryToTemp(s.models))],
        "inspectClass": [lambda: c.inspectClass(s.piping, True),
                         lambda: c.inspectClass(s.structure, False)],
        "findNameSpaceAndAssembly": [lambda: c.findNameSpaceAndAssembly("Model"),
                                     lambda: c.findNameSpaceAndAssembly("Nothing")],
        "writeFreFile": [lambda: c.writeFreFile(s.piping, s.piping_file)],
        "createCommand": [lambda: c.createCommand("AddLayer", s.piping)],
        "executeCommand": [lambda: setattr(c, "_commandController_", Quiet()) or
                           c.executeCommand(s.command)],
        "addProjectFolder": [lambda: c.removeProjectFolder(c.addProjectFolder(s.projects, "F"))],
        "removeProjectFolder": [lambda: c.removeProjectFolder(c.addProjectFolder(s.projects, "F"))],
        "addProject": [lambda: c.removeProject(
            c.addProject(s.projects, "P", "S", 1920, 1080, s.net_kind))],
        "addPipingProject": [lambda: c.removeProject(
            c.addPipingProject(s.projects, "P", "S", 1920, 1080))],
        "addStructureProject": [lambda: c.removeProject(
            c.addStructureProject(s.projects, "P", "S", 1921, 1081))],
        "removeProject": [lambda: c.removeProject(
            c.addPipingProject(s.projects, "P", "S", 1920, 1080))],
        "addStudy": [lambda: c.addStudy(s.project, "S2", 1920, 1080, s.net_kind),
                     lambda: c.removeStudy(s.project, "S2")],
        "addPipingStudy": [lambda: c.addPipingStudy(s.project, "S2", 1920, 1080),
                           lambda: c.removeStudy(s.project, "S2")],
        "addStructureStudy": [lambda: c.addStructureStudy(s.project, "S2", 100, 100),
                              lambda: c.removeStudy(s.project, "S2")],
        "removeStudy": [lambda: c.addPipingStudy(s.project, "S2", 1920, 1080),
                        lambda: c.removeStudy(s.project, "S2")],
        "duplicateStudy": [lambda: c.duplicateStudy(s.project, "S1", "S3"),
                           lambda: c.removeStudy(s.project, "S3")],
    }


def documented_failures(s):
    """Each function's own failure paths: sentinels, messages, exceptions."""
    c = core
    missing = os.path.join(s.root, "missing")
    a_file = s.junk
    return {
        "setup_trelvox_computer": [lambda: c.setup_trelvox_computer(missing, None),
                                   lambda: c.setup_trelvox_computer(s.empty, None),
                                   lambda: set_up(s.installation)],
        "load_dll": [lambda: c.load_dll("Missing.dll"), lambda: c.load_dll("Bad.dll")],
        "load_dll_c": [lambda: c.load_dll_c("Missing.dll"), lambda: c.load_dll_c("Bad.dll")],
        "FindSolverPaths": [lambda: c.FindSolverPaths({}),
                            lambda: c.FindSolverPaths({"Families": [{"Name": "ASTER"}]}),
                            lambda: c.FindSolverPaths({"Families": 5})],
        "FindDataProjectPaths": [lambda: c.FindDataProjectPaths({}),
                                 lambda: c.FindDataProjectPaths({"CurrentDatasDirectory": 1})],
        "loadTovix": [lambda: c.loadTovix(missing), lambda: c.loadTovix(s.junk)],
        "saveTovix": [lambda: c.saveTovix(None, s.piping_file),
                      lambda: c.saveTovix(s.piping, os.path.join(missing, "x.tovix"))],
        "getTovix": [lambda: c.getTovix(missing), lambda: c.getTovix(s.projects)],
        "createTovix": [lambda: c.createTovix("no kind")],
        "createPipingTovix": [],  # the guard and binding below are all there is
        "createStructureTovix": [],
        "solve": [lambda: c.solve(missing, "Aster", True), lambda: c.solve(s.junk, "Aster", True),
                  lambda: c.solve(s.piping_file, "aster", False), c.disposeSolution],
        "disposeSolution": [lambda: setattr(c, "_Solution_", hostile.SuiteRaising()) or
                            c.disposeSolution(),
                            lambda: setattr(c, "_Solution_", None) or
                            setattr(c, "_tempDirectory_", a_file) or c.disposeSolution()],
        "solvePipingModel": [lambda: c.solvePipingModel(None, s.piping_file, "Aster", s.models),
                             lambda: c.solvePipingModel(s.structure, s.structure_file, "Aster",
                                                        s.models),
                             lambda: c.solvePipingModel(s.piping, s.piping_file, "aster", s.models)],
        "solveStructureModel": [lambda: c.solveStructureModel(None, s.structure_file, s.models),
                                lambda: c.solveStructureModel(s.piping, s.piping_file, s.models)],
        "_PipeStressSolve": [lambda: c._PipeStressSolve(s.piping, s.piping_file, missing)],
        "_AsterSolve": [lambda: c._AsterSolve(s.structure, s.structure_file, missing)],
        "find_first_file": [lambda: c.find_first_file(missing, ".thf"),
                            lambda: c.find_first_file("", ".thf")],
        "copyDirectoryToTemp": [lambda: c.copyDirectoryToTemp(missing)],
        "inspectClass": [lambda: c.inspectClass(hostile.SuiteRaising(), True)],
        "findNameSpaceAndAssembly": [lambda: c.findNameSpaceAndAssembly(None)],
        "writeFreFile": [lambda: setattr(c, "_dllPath_", s.empty) or
                         c.writeFreFile(s.piping, s.piping_file),
                         lambda: setattr(c, "_dllPath_", str(s.installation.extensions_dir))],
        "createCommand": [lambda: c.createCommand("NoSuchCommand", s.piping)],
        "executeCommand": [lambda: setattr(c, "_commandController_", Quiet()) or
                           c.executeCommand(None)],
        "addProjectFolder": [lambda: c.addProjectFolder(s.projects, "Plant"),
                             lambda: c.addProjectFolder(a_file, "x")],
        "removeProjectFolder": [lambda: c.removeProjectFolder(missing),
                                lambda: c.removeProjectFolder(a_file)],
        "addProject": [lambda: c.addProject(s.projects, "Plant", "S", 1920, 1080, s.net_kind),
                       lambda: c.addProject(a_file, "P", "S", 1920, 1080, s.net_kind)],
        "addPipingProject": [lambda: c.addPipingProject(s.projects, "Plant", "S", 1920, 1080)],
        "addStructureProject": [lambda: c.addStructureProject(s.projects, "Plant", "S", "w", 1)],
        "removeProject": [lambda: c.removeProject(missing), lambda: c.removeProject(a_file)],
        "addStudy": [lambda: c.addStudy(missing, "S2", 1920, 1080, s.net_kind),
                     lambda: c.addStudy(s.project, "S1", 1920, 1080, s.net_kind)],
        "addPipingStudy": [lambda: c.addPipingStudy(s.project, "S1", 1920, 1080)],
        "addStructureStudy": [lambda: c.addStructureStudy(s.project, "S2", None, 1)],
        "removeStudy": [lambda: c.removeStudy(s.project, "Nothing"),
                        lambda: c.removeStudy(missing, "S1")],
        "duplicateStudy": [lambda: c.duplicateStudy(s.project, "Nothing", "S3"),
                           lambda: c.duplicateStudy(missing, "S1", "S3")],
    }


HOSTILE = [None, 7, b"\xff", "\udcff", hostile.RaisingEq(), hostile.RaisingBool(),
           hostile.RaisingStr(), hostile.RaisingFspath(), hostile.EqNotBool(),
           hostile.SuiteRaising(), hostile.HostileStr("Trelvox.SDK.dll"),
           hostile.PathLike("x" * 1000), hostile.Interrupting()]


def binding_and_hostile_calls(name):
    """Binding errors, the set-up guard and hostile arguments, for any function."""
    function, params = FUNCTIONS[name]
    n = len(params)
    calls = [lambda: function(*([None] * (n + 1))), lambda: function(bogus=None)]
    if n:
        calls += [lambda: function(*([None] * (n - 1))),
                  lambda: function(None, **{params[0]: None})]
    calls += [lambda value=value: function(*([value] * n)) for value in HOSTILE]

    def not_set_up():
        valid = core._validSetup_
        core._validSetup_ = False
        try:
            function(*([None] * n))
        finally:
            core._validSetup_ = valid
    calls.append(not_set_up)
    return calls


@pytest.fixture
def scene(tmp_path, monkeypatch):
    made = Scene(tmp_path)
    monkeypatch.chdir(str(tmp_path))
    return made


def run_all(calls):
    return lambda: [quietly(call) for call in calls]


@debug_only
@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_main_paths_keep_the_reference_count_flat(scene, name):
    assert_flat(run_all(main_paths(scene)[name]))


@debug_only
@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_failure_paths_keep_the_reference_count_flat(scene, name):
    assert_flat(run_all(documented_failures(scene)[name] + binding_and_hostile_calls(name)))


def test_every_function_has_paths_and_its_main_paths_succeed(scene, capsys):
    # The leak tests measure nothing if a main path fails quietly.
    mains, failures = main_paths(scene), documented_failures(scene)
    assert set(mains) == set(failures) == set(FUNCTIONS)
    for name in sorted(mains):
        for call in mains[name]:
            call()
