"""The suite's .NET assemblies (C#, built by make_installation(dotnet=True)).

The build and its cache are checked in every lane, with a fake compiler.
The assemblies themselves run where the real bridge (pythonnet on Mono) is
importable, and are checked where they must agree with the Python stand-in
(model, .fre and project files) and where the real runtime differs from it
(reflection, .NET exceptions, thread cultures, assembly loading).
"""
import importlib.util
import json
import os
import shutil
import subprocess
import sys
import textwrap
import threading
import warnings

import pytest

from trelvox_standin import installation as maker
from trelvox_standin.System.Windows import Point as PyPoint
from trelvox_standin.Trelvox.Quendra.Core.models import Layer as PyLayer
from trelvox_standin.Trelvox.Quendra.Core.models import Model as PyModel
from trelvox_standin.Trelvox.Quendra.Project import ProjectViewModel as PyProjectViewModel
from trelvox_standin.Trelvox.SDK import TrelvoxModule as PyTrelvoxModule

MONO_WARNING = "Hosting Mono versions before v6.12 is known to be problematic"


def real_bridge():
    """pythonnet's clr, when it is the `clr` this interpreter imports."""
    if importlib.util.find_spec("pythonnet") is None:
        return None
    os.environ.setdefault("MONO_THREADS_SUSPEND", "preemptive")
    with warnings.catch_warnings():
        warnings.filterwarnings("ignore", message=MONO_WARNING)
        import clr
    return None if hasattr(clr, "_bridge") else clr


clr = real_bridge()
needs_bridge = pytest.mark.skipif(clr is None, reason="the real .NET bridge is not importable here")


# --- the build, with a fake compiler ------------------------------------------

FAKE_MCS = """\
#!/bin/sh
echo "$@" >> "{log}"
for argument in "$@"; do
  case "$argument" in -out:*) printf 'built %s\\n' "${{argument#-out:}}" > "${{argument#-out:}}";; esac
done
"""


@pytest.fixture
def fake_mcs(tmp_path, monkeypatch):
    """A compiler that logs its calls and writes a marker per assembly; a
    private copy of the sources and a private cache. Returns the log's lines."""
    log = tmp_path / "mcs.log"
    script = tmp_path / "mcs"
    script.write_text(FAKE_MCS.format(log=log))
    script.chmod(0o755)
    sources = tmp_path / "sources"
    shutil.copytree(str(maker.DOTNET_SOURCES), str(sources))
    monkeypatch.setenv("MCS", str(script))
    monkeypatch.setenv("TRELVOX_STANDIN_CACHE", str(tmp_path / "cache"))
    monkeypatch.setattr(maker, "DOTNET_SOURCES", sources)
    return lambda: log.read_text().splitlines() if log.exists() else []


def test_the_build_is_cached_by_its_sources(fake_mcs):
    first = maker.build_dotnet_assemblies()
    assert sorted(p.name for p in first.iterdir()) == sorted(n + ".dll" for n in maker.ASSEMBLIES)
    assert len(fake_mcs()) == 6
    # Each assembly names what it references, built before it, and the
    # project assembly WindowsBase.
    project = next(line.split() for line in fake_mcs() if "Trelvox.Quendra.Project.dll" in line)
    output = next(a[len("-out:"):] for a in project if a.startswith("-out:"))
    assert "-r:WindowsBase" in project
    assert "-r:" + os.path.join(os.path.dirname(output), "Trelvox.SDK.dll") in project

    assert maker.build_dotnet_assemblies() == first
    assert len(fake_mcs()) == 6  # nothing compiled again

    source = maker.DOTNET_SOURCES / "Trelvox.SDK" / "Application.cs"
    source.write_text(source.read_text() + "// changed\n")
    assert maker.build_dotnet_assemblies() != first
    assert len(fake_mcs()) == 12


def test_a_dotnet_installation_holds_the_built_assemblies(fake_mcs, tmp_path):
    inst = maker.make_installation(tmp_path / "trelvox", dotnet=True,
                                   malformed_assemblies=["Trelvox.Helper"],
                                   assemblies_in_install_dir=["Trelvox.SDK"])
    built = maker.build_dotnet_assemblies()
    assert inst.assemblies["Trelvox.SDK"] == inst.install_dir / "Trelvox.SDK.dll"
    for name, path in inst.assemblies.items():
        expected = maker.MALFORMED_ASSEMBLY if name == "Trelvox.Helper" \
            else (built / (name + ".dll")).read_bytes()
        assert path.read_bytes() == expected


def test_without_mcs_the_maker_says_so_and_changes_nothing(tmp_path, monkeypatch, capsys):
    monkeypatch.setenv("TRELVOX_STANDIN_CACHE", str(tmp_path / "cache"))
    before = maker.make_installation(tmp_path / "trelvox")
    monkeypatch.setenv("MCS", str(tmp_path / "no-such-mcs"))
    with pytest.raises(RuntimeError, match="'mcs' was not found.*mono-devel"):
        maker.make_installation(tmp_path / "trelvox", dotnet=True)
    assert sorted(before.assemblies) == sorted(p.stem for p in before.extensions_dir.glob("*.dll"))
    assert before.settings_file.is_file()
    with pytest.raises(SystemExit) as exit:
        maker.main([str(tmp_path / "other"), "--dotnet"])
    assert exit.value.code == 2
    assert "mono-devel" in capsys.readouterr().err


# --- the assemblies on the real bridge ----------------------------------------

@pytest.fixture(scope="module")
def dotnet(tmp_path_factory):
    """A .NET installation with all six assemblies loaded; the namespaces."""
    if clr is None:
        pytest.skip("the real .NET bridge is not importable here")
    inst = maker.make_installation(tmp_path_factory.mktemp("dotnet") / "trelvox", dotnet=True)
    clr.AddReference("mscorlib")
    for path in inst.assemblies.values():
        clr.AddReference(str(path))
    import System
    import Trelvox.Aster.Core
    import Trelvox.PipeStress.Core
    import Trelvox.Quendra.Core
    import Trelvox.Quendra.Project
    import Trelvox.SDK

    class Namespaces:
        installation = inst
        SDK = Trelvox.SDK
        Core = Trelvox.Quendra.Core
        Project = Trelvox.Quendra.Project
        PipeStress = Trelvox.PipeStress.Core
        Aster = Trelvox.Aster.Core

    Namespaces.System = System
    return Namespaces


@pytest.fixture
def net(dotnet, monkeypatch):
    # The SDK is loaded once per process, maybe from another installation:
    # point it at ours.
    monkeypatch.setenv("TRELVOX_STANDIN_INSTALLATION", str(dotnet.installation.install_dir))
    return dotnet


def py_model(kind, layers, nodes):
    """A model of the Python stand-in."""
    model = PyModel(getattr(PyTrelvoxModule, kind))
    for name in layers:
        model.Layers.Add(PyLayer(name))
    model._nodes = list(nodes)
    return model


@needs_bridge
def test_model_files_are_shared_with_the_python_standin(net, tmp_path):
    written = tmp_path / "python.tovix"
    py_model("Zorvane", ["0", "Supports é"], [10, 20, -5]).SaveToFile(str(written))
    model = net.Core.Model()
    model.LoadFromFile(str(written))
    assert (str(model.Kind), [layer.Name for layer in model.Layers], list(model.Nodes)) == \
        ("Zorvane", ["0", "Supports é"], [10, 20, -5])
    assert isinstance(model.CalculationCode, net.Core.StructureCode)

    again = tmp_path / "dotnet.tovix"
    model.SaveToFile(str(again))
    assert again.read_text(encoding="utf-8") == written.read_text(encoding="utf-8")
    assert not os.path.exists(str(again) + ".saving")


@needs_bridge
@pytest.mark.parametrize("text, why", [
    ("{", "not JSON"),
    ('{"format": "other", "formatVersion": 1}', "format marker"),
    ('{"format": "trelvox-standin-tovix", "formatVersion": 1, "kind": "Quendra", '
     '"layers": [], "nodes": [1.5]}', "nodes must be a list of integers"),
    ('{"format": "trelvox-standin-tovix", "formatVersion": 1, "kind": "Quendra", '
     '"layers": ["a", "a"], "nodes": []}', "distinct names"),
])
def test_a_damaged_model_file_is_a_dotnet_format_exception(net, tmp_path, text, why):
    path = tmp_path / "damaged.tovix"
    path.write_text(text, encoding="utf-8")
    model = net.Core.Model(net.SDK.TrelvoxModule.Zorvane)
    with pytest.raises(net.System.FormatException) as caught:
        model.LoadFromFile(str(path))
    assert why in caught.value.Message
    # Nothing of the damaged file was taken in.
    assert (str(model.Kind), model.FileName) == ("Zorvane", None)


@needs_bridge
def test_a_failed_save_names_the_file_and_leaves_nothing_behind(net, tmp_path):
    target = tmp_path / "missing" / "a.tovix"
    with pytest.raises(net.System.IO.DirectoryNotFoundException) as caught:
        net.Core.Model().SaveToFile(str(target))
    assert '"%s"' % target in caught.value.Message
    assert list(tmp_path.iterdir()) == []


FRE_OPTIONS = [
    (80, 1, False, False, True, False, True, False),
    (12, 0, True, True, False, True, False, True),
    (8, 2, True, False, True, True, True, True),
]


@needs_bridge
@pytest.mark.parametrize("options", FRE_OPTIONS)
def test_fre_files_match_the_python_standin(net, tmp_path, options):
    source = tmp_path / "model.tovix"
    py_model("Quendra", ["0", "a rather long layer name"], [10, 20, 123456789]).SaveToFile(str(source))
    expected = PyModel()
    expected.LoadFromFile(str(source))
    expected.WriteFreFile(str(tmp_path / "py.fre"), None, *options, None, None)
    model = net.Core.Model()
    model.LoadFromFile(str(source))
    model.WriteFreFile(str(tmp_path / "net.fre"), None, *options, None, None)
    assert (tmp_path / "net.fre").read_bytes() == (tmp_path / "py.fre").read_bytes()


def project_steps(ProjectViewModel, Point, TrelvoxModule, directory):
    """The same project history through either implementation."""
    view = ProjectViewModel(None)
    view.CreateNewProject(str(directory), Point(810.0, 340.5), "", "Base", TrelvoxModule.Quendra)
    view.AddEmptyStudy(Point(1.0, 2.0), TrelvoxModule.Zorvane, "Étude")
    view.DuplicateCurrentStudy()
    view.DuplicateCurrentStudy()
    view.SetCurrentStudy("Étude")
    view.RenameCurrentStudy("Étude 2")
    view.SetCurrentStudy("Base - Copy")
    view.DeleteCurrentStudy()
    return view


@needs_bridge
def test_project_files_match_the_python_standin(net, tmp_path):
    from System.Windows import Point
    for name in ("py", "net"):
        (tmp_path / name / "Plant.v2").mkdir(parents=True)
    project_steps(PyProjectViewModel, PyPoint, PyTrelvoxModule, tmp_path / "py" / "Plant.v2")
    view = project_steps(net.Project.ProjectViewModel, Point, net.SDK.TrelvoxModule,
                         tmp_path / "net" / "Plant.v2")
    written = (tmp_path / "net" / "Plant.v2" / "Plant.project").read_text(encoding="utf-8")
    assert written == (tmp_path / "py" / "Plant.v2" / "Plant.project").read_text(encoding="utf-8")
    assert view.GetCurrentStudyName() == "Base"

    # And a project the Python stand-in wrote loads here.
    loaded = net.Project.ProjectViewModel(None)
    loaded.LoadFromFile(str(tmp_path / "py" / "Plant.v2" / "Plant.project"))
    study = loaded.GetStudy("Étude 2")
    assert (str(study.Module), study.Position.X, study.Position.Y) == ("Zorvane", 1.0, 2.0)
    assert loaded.GetStudy("Base - Copy") is None


@needs_bridge
def test_the_project_assembly_brings_system_windows(net, tmp_path):
    """In a fresh process, loading the project assembly alone makes
    System.Windows.Point importable, as the module expects."""
    script = textwrap.dedent("""
        import sys, warnings
        warnings.filterwarnings("ignore", message=%r)
        import clr
        clr.AddReference(sys.argv[1])
        from System.Windows import Point
        print(Point(1.5, 2).X)
    """ % MONO_WARNING)
    done = subprocess.run([sys.executable, "-c", script,
                           str(net.installation.assemblies["Trelvox.Quendra.Project"])],
                          capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, MONO_THREADS_SUSPEND="preemptive"))
    assert (done.returncode, done.stdout) == (0, "1.5\n"), done.stderr


# --- solvers and threads --------------------------------------------------------

def in_thread(function):
    """function() on a new thread: its result, or the exception it raised."""
    outcome = {}

    def run():
        try:
            outcome["result"] = function()
        except Exception as e:  # handed back to the test
            outcome["error"] = e

    worker = threading.Thread(target=run)
    worker.start()
    worker.join()
    if "error" in outcome:
        raise outcome["error"]
    return outcome["result"]


@pytest.fixture
def saved_model(net, tmp_path):
    model = net.Core.Model(net.SDK.TrelvoxModule.Zorvane)
    path = tmp_path / "frame.tovix"
    model.SaveToFile(str(path))
    return model, str(path)


@needs_bridge
@pytest.mark.parametrize("culture, tolerance, code", [
    (None, "0,001", 3),  # a thread nobody gave a culture: the suite's fr-FR
    ("fr-FR", "0,001", 3),
    ("en-US", "0.001", 0),
    ("", "0.001", 0),
])
def test_aster_input_follows_the_thread_culture(net, saved_model, culture, tolerance, code):
    from System.Globalization import CultureInfo
    from System.Threading import Thread
    net.SDK.TrelvoxApplication()  # the suite sets the default culture of new threads
    model, path = saved_model

    def solve():
        if culture is not None:
            Thread.CurrentThread.CurrentCulture = CultureInfo(culture)
        solver = net.Aster.AsterSolver(str(net.installation.aster_solver), model, path, "", False)
        solver.IgnoreWarnings = True
        assert solver.BuildAnalysisModel(False) == 0
        with open(solver.CommandFile, encoding="utf-8") as f:
            lines = f.read().splitlines()
        return solver, lines, solver.Run()

    solver, lines, result = in_thread(solve)
    assert "TOLERANCE " + tolerance in lines
    assert result == code
    assert ("not a number: 0,001" in solver.Output) == (code == 3)


@needs_bridge
def test_a_solution_owns_its_solver(net, saved_model):
    from System.Globalization import CultureInfo
    from System.Threading import Thread
    model, path = saved_model

    def solve():
        Thread.CurrentThread.CurrentCulture = CultureInfo("en-US")
        solver = net.Aster.AsterSolver(str(net.installation.aster_solver), model, path, "", False)
        solver.IgnoreWarnings = True
        solver.BuildAnalysisModel(False)
        assert solver.Run() == 0
        return solver

    solver = in_thread(solve)
    solution = net.Core.Solution(None, solver)
    assert solution.GetResult("solver") == "aster"
    assert list(solution.GetResult("warnings")) == ["no thermal history file: ambient temperatures"]
    solution.Dispose()
    assert solver.IsDisposed
    with pytest.raises(net.System.ObjectDisposedException):
        solution.GetResult("solver")
    with pytest.raises(net.System.ObjectDisposedException):
        solver.Run()


@needs_bridge
@pytest.mark.filterwarnings("ignore:setDaemon:DeprecationWarning")  # the module still calls it
def test_the_module_sets_the_aster_workers_culture(net, tmp_path, capsys):
    """Through the module, an Aster solve works because its worker runs in
    the set-up culture; in a decimal-comma culture the same solve fails."""
    from System.Globalization import CultureInfo
    from trelvox_computer import trelvox_core as core
    core._settingsPath_ = str(net.installation.settings_file)
    core._dataSourcesPath_ = str(net.installation.data_sources_file)
    assert core.setup_trelvox_computer(str(net.installation.install_dir), core.TrelvoxModule.Quendra)
    path = str(tmp_path / "frame.tovix")
    core.saveTovix(core.createStructureTovix(), path)
    assert core.solve(path, "Aster", False) is not None
    core.disposeSolution()
    core._CultureInfo_ = CultureInfo("fr-FR")
    assert core.solve(path, "Aster", False) is None
    capsys.readouterr()


@needs_bridge
def test_solver_programs_run_as_processes(net, saved_model, tmp_path, monkeypatch):
    """Paths with spaces and quotes reach the program whole; the program's
    exit code and output come back; a missing program is a .NET error."""
    model, _ = saved_model
    folder = tmp_path / "it's \"a\" folder"
    folder.mkdir()
    fre, thf = folder / "pump.fre", folder / "x y.thf"
    fre.write_text("NODE 10\nNODE 20\n")
    thf.write_text("")
    solver = net.PipeStress.PipeStressSolver(str(net.installation.pipestress_solver), model,
                                             str(fre), str(thf))
    assert solver.Run() == 0
    assert solver.GetAnalysisModel().NodeCount == 2
    assert json.loads((folder / "pump.pipestress.res").read_text())["thf"] == "x y.thf"

    monkeypatch.setenv(maker.solver_failure_variable("pipestress"), "7")
    assert solver.Run() == 7
    assert solver.Output == "pipestress: failed as asked (7)\n"
    assert solver.GetAnalysisModel() is None

    missing = net.PipeStress.PipeStressSolver(str(tmp_path / "nowhere"), model, str(fre), "")
    with pytest.raises(net.System.IO.FileNotFoundException, match="was not found"):
        missing.Run()


# --- the SDK: settings, inspection, finding --------------------------------------

@needs_bridge
def test_settings_come_from_the_named_installation(net, tmp_path, monkeypatch):
    application = net.SDK.TrelvoxApplication()
    settings = application.GetSettingsController()
    assert settings.GetSettingValue("PIPESTRESS", "MAX FIELD LENGTH") == "80"
    other = maker.make_installation(tmp_path / "other", dotnet=True,
                                    setting_values={("PIPESTRESS", "MAX FIELD LENGTH"): "12"})
    monkeypatch.setenv("TRELVOX_STANDIN_INSTALLATION", str(other.install_dir))
    assert application.GetSettingsController().GetSettingValue(
        "PIPESTRESS", "MAX FIELD LENGTH") == "12"
    without = maker.make_installation(tmp_path / "without", dotnet=True, settings_controller=False)
    monkeypatch.setenv("TRELVOX_STANDIN_INSTALLATION", str(without.install_dir))
    assert application.GetSettingsController() is None


@needs_bridge
def test_the_inspector_describes_by_reflection(net):
    inspector = net.SDK.TrelvoxClassInspector
    model = net.Core.Model(net.SDK.TrelvoxModule.Zorvane)
    indented = inspector.ExportObjectToJson(model, True)
    compact = inspector.ExportObjectToJson(model, False)
    assert "\n  " in indented and "\n" not in compact
    description = json.loads(compact)
    assert json.loads(indented) == description
    assert (description["Type"], description["IsClass"]) == ("Trelvox.Quendra.Core.Model", False)
    properties = {p["Name"]: p for p in description["Properties"]}
    assert properties["Kind"] == {"Name": "Kind", "Type": "Trelvox.SDK.TrelvoxModule",
                                  "Value": "Zorvane"}
    assert properties["Nodes"]["Value"] == []
    assert properties["CalculationCode"]["Type"] == "Trelvox.Quendra.Core.StructureCode"
    methods = {m["Name"]: m for m in description["Methods"]}
    assert len(methods["WriteFreFile"]["Parameters"]) == 12
    assert "ToString" not in methods and "get_Kind" not in methods

    of_class = json.loads(inspector.ExportObjectToJson(net.Core.PSLibrary, False))
    assert of_class["IsClass"] is True
    assert of_class["Properties"] == [{"Name": "LibraryPath", "Type": "System.String"}]
    assert of_class["Methods"] == [{"Name": "Initialize", "Parameters": ["path"], "Static": True}]


@needs_bridge
def test_the_finder_reflects_over_the_folder(net, tmp_path):
    for name in ("Trelvox.SDK", "Trelvox.Quendra.Core"):
        shutil.copy(str(net.installation.assemblies[name]), str(tmp_path))
    (tmp_path / "Broken.dll").write_bytes(maker.MALFORMED_ASSEMBLY)
    (tmp_path / "Model.txt").write_text("not an assembly")
    find = net.SDK.TrelvoxClassInspector.FindNamespaceAndAssemblyFromClassName
    found = find(str(tmp_path), "Model")
    assert (found.Item1, found.Item2) == ("Trelvox.Quendra.Core", "Trelvox.Quendra.Core")
    found = find(str(tmp_path), "TrelvoxApplication")
    assert (found.Item1, found.Item2) == ("Trelvox.SDK", "Trelvox.SDK")
    # Not in this folder; internal; System.Windows' Point is WindowsBase's.
    for name in ("AsterSolver", "Json", "Point", "NoSuchClass"):
        assert find(str(tmp_path), name) is None
    with pytest.raises(net.System.IO.DirectoryNotFoundException):
        find(str(tmp_path / "missing"), "Model")


# --- .NET exceptions as the bridge hands them on -----------------------------------

@needs_bridge
@pytest.mark.parametrize("call, exception, text", [
    (lambda net: net.SDK.TrelvoxApplication().GetSettingsController().GetSettingValue("X", "Y"),
     "System.Collections.Generic.KeyNotFoundException", "The setting 'Y' of 'X' was not found."),
    (lambda net: net.Core.Model().WriteFreFile("x.fre", None, 4, 0, False, False, False, False,
                                               False, False, None, None),
     "System.ArgumentOutOfRangeException", "at least 8"),
    (lambda net: net.Core.CustomCommand(net.Core.Model(), "NoSuchCommand"),
     "System.ArgumentException", "Unknown custom command 'NoSuchCommand'."),
    (lambda net: net.Core.CommandController().AddCommand(net.Core.CustomCommand(net.Core.Model(),
                                                                                "AddNode")),
     "System.InvalidOperationException", "call SetApplication first"),
    (lambda net: net.Core.PSLibrary.Initialize(str(net.installation.descriptor_file)),
     "System.BadImageFormatException", "is not the PIPESTRESS native library"),
    (lambda net: net.Project.ProjectViewModel(None).GetCurrentStudyName(),
     "System.InvalidOperationException", "No project is open"),
])
def test_dotnet_exceptions_reach_python(net, call, exception, text):
    with pytest.raises(Exception) as caught:
        call(net)
    error = caught.value
    assert type(error).__module__ + "." + type(error).__name__ == exception
    assert text in error.Message
    # The real bridge puts the .NET stack trace in the text.
    assert "  at Trelvox." in str(error)


@needs_bridge
def test_the_native_library_loads_through_the_runtime(net):
    assert net.Core.PSLibrary.Initialize(str(net.installation.native_library)) == 1
    assert net.Core.PSLibrary.LibraryPath == str(net.installation.native_library)


@needs_bridge
def test_the_bridge_converts_no_int_to_a_bool(net):
    command = net.Core.CustomCommand(net.Core.Model(), "AddLayer")
    with pytest.raises(TypeError):
        command.NeedToSaveModelAfterCommand = 1
    command.NeedToSaveModelAfterCommand = False
    assert command.NeedToSaveModelAfterCommand is False
