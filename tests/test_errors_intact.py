"""Errors of the platform reach the script intact: the very exception object,
with the frame that raised it in its traceback.  Only the documented points
swallow an Exception (loadTovix's LoadFromFile, writeFreFile's removal of
the old file, copyDirectoryToTemp's copy, disposeSolution's deletion, the
remove functions' deletion), and none of them swallows a KeyboardInterrupt.

The platform here is a fake whose every member can be told to raise, so
each function can be driven to one exact step."""
import enum
import os
import shutil
import sys
import tempfile
import types

import pytest

from trelvox_computer import trelvox_core as core

ASSEMBLIES = ["Trelvox.SDK.dll", "Trelvox.Quendra.Core.dll", "Trelvox.Quendra.Project.dll",
              "Trelvox.PipeStress.Core.dll", "Trelvox.Aster.Core.dll", "Trelvox.Helper.dll"]


class Planted(Exception):
    """The exception a fake member was told to raise."""


class Suite:
    """Records every member reached; a planted member raises its exception."""

    def __init__(self):
        self.planted = {}
        self.reached = []

    def hit(self, point):
        self.reached.append(point)
        error = self.planted.get(point)
        if error is not None:
            raise error

    def raised_here(self, traceback):
        while traceback is not None:
            if traceback.tb_frame.f_code is Suite.hit.__code__:
                return True
            traceback = traceback.tb_next
        return False


class Wrapped:
    """A module (or object) whose callables report to the suite first."""

    def __init__(self, suite, prefix, target, **children):
        self._suite, self._prefix, self._target, self._children = suite, prefix, target, children

    def __getattr__(self, name):
        if name in self._children:
            return self._children[name]
        value = getattr(self._target, name)
        if not callable(value) or isinstance(value, type):
            return value
        point, hit = "%s.%s" % (self._prefix, name), self._suite.hit

        def member(*args, **kwargs):
            hit(point)
            return value(*args, **kwargs)
        return member


def fake_namespaces(suite):
    """The suite's .NET namespaces, as far as the module uses them."""
    hit = suite.hit

    class TrelvoxModule(enum.Enum):
        Quendra = 0
        Zorvane = 1

    class SettingsController:
        def GetSettingValue(self, section, key):
            hit("SettingsController.GetSettingValue")
            return "Degrees" if key == "ROTATION UNITS" else "1"

    class TrelvoxApplication:
        def __init__(self):
            hit("TrelvoxApplication()")

        def GetSettingsController(self):
            hit("TrelvoxApplication.GetSettingsController")
            return SettingsController()

    class TrelvoxClassInspector:
        @staticmethod
        def ExportObjectToJson(instance, indent):
            hit("TrelvoxClassInspector.ExportObjectToJson")
            return "{}"

        @staticmethod
        def FindNamespaceAndAssemblyFromClassName(directory, className):
            hit("TrelvoxClassInspector.FindNamespaceAndAssemblyFromClassName")
            return None

    class PipingCode:
        pass

    class StructureCode:
        pass

    class Layers(list):
        def Add(self, layer):
            hit("Layers.Add")
            self.append(layer)

    class Layer:
        def __init__(self, name):
            hit("Layer()")

    class Model:
        def __init__(self, kind=None):
            hit("Model()")
            self.Layers = Layers()

        def LoadFromFile(self, path):
            hit("Model.LoadFromFile")

        def SaveToFile(self, path):
            hit("Model.SaveToFile")

        def WriteFreFile(self, *args):
            hit("Model.WriteFreFile")

        @property
        def CalculationCode(self):
            hit("Model.CalculationCode")
            return PipingCode()

    class PSLibrary:
        @staticmethod
        def Initialize(path):
            hit("PSLibrary.Initialize")

    class CustomCommand:
        def __init__(self, model, name):
            hit("CustomCommand()")

    class CommandController:
        def __init__(self):
            self.model = None

        def SetApplication(self, application):
            hit("CommandController.SetApplication")

        def AddCommand(self, command):
            hit("CommandController.AddCommand")

    class Solution:
        def __init__(self, nothing, solver):
            hit("Solution()")

        def Dispose(self):
            hit("Solution.Dispose")

    class Solver:
        def __init__(self, *args):
            hit("Solver()")

        def BuildAnalysisModel(self, flag):
            hit("Solver.BuildAnalysisModel")
            return 0

        def Run(self):
            hit("Solver.Run")
            return 0

        def GetAnalysisModel(self):
            hit("Solver.GetAnalysisModel")
            return object()

        def Dispose(self):
            hit("Solver.Dispose")

    class ProjectViewModel:
        def __init__(self, nothing):
            hit("ProjectViewModel()")
            self.studies, self.current = {"S1"}, None

        def CreateNewProject(self, *args):
            hit("ProjectViewModel.CreateNewProject")

        def LoadFromFile(self, path):
            hit("ProjectViewModel.LoadFromFile")

        def GetStudy(self, name):
            hit("ProjectViewModel.GetStudy")
            return name if name in self.studies else None

        def AddEmptyStudy(self, position, module, name):
            hit("ProjectViewModel.AddEmptyStudy")
            self.studies.add(name)

        def SetCurrentStudy(self, name):
            hit("ProjectViewModel.SetCurrentStudy")
            self.current = name

        def DeleteCurrentStudy(self):
            hit("ProjectViewModel.DeleteCurrentStudy")

        def DuplicateCurrentStudy(self):
            hit("ProjectViewModel.DuplicateCurrentStudy")
            self.current += " copy"

        def GetCurrentStudyName(self):
            hit("ProjectViewModel.GetCurrentStudyName")
            return self.current

        def RenameCurrentStudy(self, name):
            hit("ProjectViewModel.RenameCurrentStudy")

    class Point:
        def __init__(self, x, y):
            hit("Point()")

    class CultureInfo:
        def __init__(self, name):
            hit("CultureInfo()")

    class Thread:
        CurrentThread = types.SimpleNamespace(CurrentCulture=None, CurrentUICulture=None)

    spaces = {
        "Trelvox.SDK": dict(TrelvoxModule=TrelvoxModule, TrelvoxApplication=TrelvoxApplication,
                            TrelvoxClassInspector=TrelvoxClassInspector),
        "Trelvox.Quendra.Core": dict(Model=Model, Layer=Layer, PSLibrary=PSLibrary,
                                     CustomCommand=CustomCommand, CommandController=CommandController,
                                     PipingCode=PipingCode, StructureCode=StructureCode,
                                     Solution=Solution),
        "Trelvox.Quendra.Project": dict(ProjectViewModel=ProjectViewModel),
        "Trelvox.PipeStress.Core": dict(PipeStressSolver=Solver),
        "Trelvox.Aster.Core": dict(AsterSolver=Solver),
        "System.Windows": dict(Point=Point),
        "System.Globalization": dict(CultureInfo=CultureInfo),
        "System.Threading": dict(Thread=Thread),
    }
    modules = {}
    for space, members in spaces.items():
        parts = space.split(".")
        for i in range(1, len(parts)):
            modules.setdefault(".".join(parts[:i]), types.ModuleType(".".join(parts[:i])))
        modules[space] = types.ModuleType(space)
        vars(modules[space]).update(members)
    return modules


class Platform:
    """A set-up module on the fake platform, with files to work on."""

    def __init__(self, suite, root, monkeypatch):
        self.suite = suite
        self.namespaces = fake_namespaces(suite)
        for name, module in self.namespaces.items():
            monkeypatch.setitem(sys.modules, name, module)
        self.install = root / "install"
        extensions = self.install / "Extensions"
        extensions.mkdir(parents=True)
        for name in ASSEMBLIES + ["Extra.dll", "Trelvox.PipeStress.lib"]:
            (extensions / name).write_text("")
        self.models_dir = root / "models"
        self.models_dir.mkdir()
        for name in ("pump.tovix", "pump.fre", "a.thf"):
            (self.models_dir / name).write_text("")
        self.model_file = str(self.models_dir / "pump.tovix")
        self.projects_dir = root / "projects"
        self.project_dir = self.projects_dir / "Plant"
        self.project_dir.mkdir(parents=True)
        (self.project_dir / "Plant.project").write_text("")
        self.doomed = root / "doomed"
        (self.doomed / "inner").mkdir(parents=True)
        temp = root / "temp"
        temp.mkdir()
        monkeypatch.setattr(tempfile, "tempdir", str(temp))
        monkeypatch.chdir(str(root))

        sdk, quendra = self.namespaces["Trelvox.SDK"], self.namespaces["Trelvox.Quendra.Core"]
        self.kind = sdk.TrelvoxModule.Quendra
        noop = types.SimpleNamespace(AddReference=lambda path: None, CDLL=lambda path: None)
        import pythoncom
        replaced = {
            "os": Wrapped(suite, "os", os, path=Wrapped(suite, "os.path", os.path)),
            "shutil": Wrapped(suite, "shutil", shutil),
            "tempfile": Wrapped(suite, "tempfile", tempfile),
            "clr": Wrapped(suite, "clr", noop),
            "ctypes": Wrapped(suite, "ctypes", noop),
            "pythoncom": Wrapped(suite, "pythoncom", pythoncom),
            "_validSetup_": True,
            "_exePath_": str(self.install),
            "_dllPath_": str(extensions),
            "_Aster_": "aster",
            "_PipeStress_": "pipestress",
            "_dlls_": list(ASSEMBLIES),
            "_Application_": sdk.TrelvoxApplication(),
            "_commandController_": quendra.CommandController(),
            "_CultureInfo_": self.namespaces["System.Globalization"].CultureInfo("en-US"),
        }
        for name, value in replaced.items():
            monkeypatch.setattr(core, name, value)
        suite.reached.clear()

    def model(self):
        return self.namespaces["Trelvox.Quendra.Core"].Model()

    def solution(self):
        return self.namespaces["Trelvox.Quendra.Core"].Solution(None, None)

    def parsed_document(self):
        """A document as json.load makes it (plain dicts and lists), with a
        family name whose comparison reaches the suite."""
        hit = self.suite.hit

        class Name:
            def __eq__(self, other):
                hit("Name ==")
                return False
            __hash__ = object.__hash__
        return {"Families": [{"Name": "OTHER"}, {"Name": Name()}]}

    def document(self):
        hit = self.suite.hit

        class Document(dict):
            def __getitem__(self, key):
                hit("document[]")
                return dict.__getitem__(self, key)
        return Document(Families=[], CurrentDatasDirectory="d", CurrentProjectsDirectory="p")


@pytest.fixture
def platform(tmp_path, monkeypatch, capsys):
    made = Platform(Suite(), tmp_path, monkeypatch)
    capsys.readouterr()
    return made


def after(*steps):
    """No arguments, once the steps (evaluated by the caller) have run."""
    return ()


def call(name, *args):
    """Calls a module function; one whose subsystem is not built yet skips."""
    try:
        return getattr(core, name)(*args)
    except NotImplementedError as e:
        pytest.skip("%s: not built yet (%s)" % (name, e))


# One step of each function where the platform raises and nothing catches.
PROPAGATES = [
    ("setup_trelvox_computer", lambda p: (str(p.install), None), "clr.AddReference"),
    ("load_dll", lambda p: ("Extra.dll",), "clr.AddReference"),
    ("load_dll_c", lambda p: ("Extra.dll",), "ctypes.CDLL"),
    ("FindSolverPaths", lambda p: (p.document(),), "document[]"),
    ("FindSolverPaths", lambda p: (p.parsed_document(),), "Name =="),
    ("FindDataProjectPaths", lambda p: (p.document(),), "document[]"),
    ("loadTovix", lambda p: (p.model_file,), "Model()"),
    ("saveTovix", lambda p: (p.model(), p.model_file), "Model.SaveToFile"),
    ("saveTovix", lambda p: (p.model(), p.model_file), "Model.WriteFreFile"),
    ("getTovix", lambda p: (str(p.models_dir),), "os.listdir"),
    ("createTovix", lambda p: (p.kind,), "Model()"),
    ("createPipingTovix", lambda p: (), "Layers.Add"),
    ("createStructureTovix", lambda p: (), "Model()"),
    ("solve", lambda p: (p.model_file, "PipeStress", False), "Model()"),
    ("disposeSolution", lambda p: after(setattr(core, "_Solution_", p.solution())), "Solution.Dispose"),
    ("solvePipingModel", lambda p: (p.model(), p.model_file, "PipeStress", str(p.models_dir)),
     "Model.CalculationCode"),
    ("solveStructureModel", lambda p: (p.model(), p.model_file, str(p.models_dir)),
     "Model.CalculationCode"),
    ("_PipeStressSolve", lambda p: (p.model(), p.model_file, str(p.models_dir)),
     "pythoncom.CoInitialize"),
    ("_PipeStressSolve", lambda p: (p.model(), p.model_file, str(p.models_dir)), "Solver()"),
    ("_AsterSolve", lambda p: (p.model(), p.model_file, str(p.models_dir)),
     "pythoncom.CoInitialize"),
    ("_AsterSolve", lambda p: (p.model(), p.model_file, str(p.models_dir)), "Solver.Run"),
    ("find_first_file", lambda p: (str(p.models_dir), ".thf"), "os.listdir"),
    ("copyDirectoryToTemp", lambda p: (str(p.models_dir),), "tempfile.gettempdir"),
    ("inspectClass", lambda p: (p.model(), True), "TrelvoxClassInspector.ExportObjectToJson"),
    ("findNameSpaceAndAssembly", lambda p: ("Model",),
     "TrelvoxClassInspector.FindNamespaceAndAssemblyFromClassName"),
    ("writeFreFile", lambda p: (p.model(), p.model_file), "PSLibrary.Initialize"),
    ("writeFreFile", lambda p: (p.model(), p.model_file), "SettingsController.GetSettingValue"),
    ("createCommand", lambda p: ("Renumber", p.model()), "CustomCommand()"),
    ("executeCommand", lambda p: (object(),), "CommandController.AddCommand"),
    ("addProjectFolder", lambda p: (str(p.projects_dir), "Folder"), "os.makedirs"),
    ("removeProjectFolder", lambda p: (str(p.doomed),), "os.path.isdir"),
    ("addProject", lambda p: (str(p.projects_dir), "New", "S", 1920, 1080, p.kind),
     "ProjectViewModel.CreateNewProject"),
    ("addPipingProject", lambda p: (str(p.projects_dir), "New", "S", 1920, 1080),
     "ProjectViewModel()"),
    ("addStructureProject", lambda p: (str(p.projects_dir), "New", "S", 1920, 1080), "Point()"),
    ("removeProject", lambda p: (str(p.doomed),), "os.path.exists"),
    ("addStudy", lambda p: (str(p.project_dir), "S2", 1920, 1080, p.kind),
     "ProjectViewModel.AddEmptyStudy"),
    ("addPipingStudy", lambda p: (str(p.project_dir), "S2", 1920, 1080),
     "ProjectViewModel.LoadFromFile"),
    ("addStructureStudy", lambda p: (str(p.project_dir), "S2", 1920, 1080),
     "ProjectViewModel.GetStudy"),
    ("removeStudy", lambda p: (str(p.project_dir), "S1"), "ProjectViewModel.DeleteCurrentStudy"),
    ("duplicateStudy", lambda p: (str(p.project_dir), "S1", "S3"),
     "ProjectViewModel.RenameCurrentStudy"),
]


@pytest.mark.parametrize("name, arguments, point", PROPAGATES,
                         ids=["%s at %s" % (n, p) for n, _, p in PROPAGATES])
def test_platform_error_reaches_the_script_as_the_same_object(platform, name, arguments, point):
    args = arguments(platform)
    error = Planted(point)
    platform.suite.planted[point] = error
    with pytest.raises(Planted) as info:
        call(name, *args)
    assert info.value is error
    assert platform.suite.raised_here(info.tb)


def test_every_function_has_a_propagation_case():
    from harness.functions import public_functions
    assert {name for name, _, _ in PROPAGATES} == set(public_functions(core))


# The documented points that swallow an Exception, and what the function
# then returns.
SWALLOWED = [
    ("loadTovix", lambda p: (p.model_file,), "Model.LoadFromFile", None),
    ("writeFreFile", lambda p: (p.model(), p.model_file), "os.remove", None),
    ("copyDirectoryToTemp", lambda p: (str(p.models_dir),), "shutil.copytree", ""),
    ("disposeSolution", lambda p: after(setattr(core, "_tempDirectory_", str(p.doomed))),
     "shutil.rmtree", None),
    ("removeProjectFolder", lambda p: (str(p.doomed),), "shutil.rmtree", None),
    ("removeProject", lambda p: (str(p.doomed),), "os.chdir", None),
]
SWALLOWED_IDS = ["%s at %s" % (n, p) for n, _, p, _ in SWALLOWED]


@pytest.mark.parametrize("name, arguments, point, result", SWALLOWED, ids=SWALLOWED_IDS)
def test_documented_points_swallow_exceptions(platform, capsys, name, arguments, point, result):
    args = arguments(platform)
    platform.suite.planted[point] = Planted("cannot")
    assert call(name, *args) == result
    assert point in platform.suite.reached
    out = capsys.readouterr().out
    if name == "disposeSolution":
        assert out == "Impossible to delete temp directory : cannot\n"
    else:
        assert out == ""
    if name == "writeFreFile":
        assert platform.suite.reached[-1] == "Model.WriteFreFile"


@pytest.mark.parametrize("name, arguments, point, result", SWALLOWED, ids=SWALLOWED_IDS)
def test_documented_points_let_keyboard_interrupt_through(platform, name, arguments, point, result):
    args = arguments(platform)
    interrupt = KeyboardInterrupt()
    platform.suite.planted[point] = interrupt
    with pytest.raises(KeyboardInterrupt) as info:
        call(name, *args)
    assert info.value is interrupt
    assert platform.suite.raised_here(info.tb)


class Unprintable(str):
    """A name (and a path) whose __str__ raises the given error."""

    def __new__(cls, text, error):
        made = str.__new__(cls, text)
        made.error = error
        return made

    def __str__(self):
        raise self.error

    def __fspath__(self):
        return str.__str__(self)


@pytest.mark.parametrize("name, arguments", [
    ("load_dll", lambda missing: (missing,)),
    ("load_dll_c", lambda missing: (missing,)),
    ("setup_trelvox_computer", lambda missing: (missing, None)),
])
def test_script_object_failing_in_a_message_reaches_the_script(platform, name, arguments):
    # The not-found messages call the name's __str__; its error must arrive
    # as it was (PyPy used to abort the process here).
    error = Planted("str")
    with pytest.raises(Planted) as info:
        call(name, *arguments(Unprintable("Missing.dll", error)))
    assert info.value is error
