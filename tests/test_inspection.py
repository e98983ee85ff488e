"""Class inspection: inspectClass and findNameSpaceAndAssembly."""
import importlib
import json

import pytest

from harness.lanes import needs_standin
from trelvox_computer import trelvox_core as core
from trelvox_standin.lane import REAL_BRIDGE

SDK = importlib.import_module("trelvox_standin.Trelvox.SDK")
CORE = importlib.import_module("trelvox_standin.Trelvox.Quendra.Core")
Inspector = SDK.TrelvoxClassInspector
Tuple = importlib.import_module("trelvox_standin.System").Tuple

SETUP_ERROR = "Invalid setup! Please call 'from trelvox_computer import setup_trelvox_computer'"


@pytest.fixture
def model_exported(monkeypatch):
    """inspectClass only checks that the core namespace exports Model; a bare
    class keeps these tests apart from the model stand-in. The real bridge
    exports the real Model, left as it is."""
    if REAL_BRIDGE:
        return
    monkeypatch.setattr(CORE, "Model", type("Model", (), {}), raising=False)


@pytest.fixture
def answer(monkeypatch):
    """answer(method, result): the inspector's class-level `method` records
    its arguments and returns `result` (raises it when it is an exception)."""
    needs_standin("replaces the stand-in's class inspector")

    def install(method, result):
        calls = []

        def fake(*args):
            calls.append(args)
            if isinstance(result, BaseException):
                raise result
            return result

        monkeypatch.setattr(Inspector, method, staticmethod(fake))
        return calls
    return install


CALLS = {
    "inspectClass": ("ExportObjectToJson", lambda: core.inspectClass(object(), True)),
    "findNameSpaceAndAssembly": ("FindNamespaceAndAssemblyFromClassName",
                                 lambda: core.findNameSpaceAndAssembly("Model")),
}


@pytest.mark.parametrize("function", CALLS)
def test_guard_comes_before_any_load_or_inspection(ready, model_exported, loads, answer,
                                                   function):
    method, call = CALLS[function]
    calls = answer(method, None)
    ready._validSetup_ = False
    with pytest.raises(OSError, match=SETUP_ERROR):
        call()
    assert loads == [] and calls == []


@pytest.mark.parametrize("indent", [True, False, 0, object()], ids=["True", "False", "0", "object"])
def test_inspect_class_loads_both_and_hands_over_unchanged(ready, model_exported, loads, answer,
                                                           indent):
    description = object()  # whatever the inspector gives comes back as is
    calls = answer("ExportObjectToJson", description)
    instance = object()
    assert core.inspectClass(instance, indent) is description
    assert core.inspectClass(indent=indent, instance=instance) is description
    assert loads == ["Trelvox.SDK.dll", "Trelvox.Quendra.Core.dll"] * 2
    assert [tuple(map(id, args)) for args in calls] == [(id(instance), id(indent))] * 2


def test_find_loads_only_the_sdk_and_searches_the_current_assembly_folder(ready, loads, answer,
                                                                          tmp_path):
    calls = answer("FindNamespaceAndAssemblyFromClassName", None)
    core._dllPath_ = str(tmp_path)  # read at the call, not remembered from set-up
    assert core.findNameSpaceAndAssembly(className="Thing") == (None, None)
    assert loads == ["Trelvox.SDK.dll"]
    assert calls == [(str(tmp_path), "Thing")]


class Reads:
    """A pair that logs which of its items are read, in order."""

    def __init__(self, log):
        self._log = log

    def __getattr__(self, name):
        self._log.append(name)
        return "value of " + name


class EqualsNone:
    def __eq__(self, other):
        return other is None

    __hash__ = object.__hash__


@pytest.mark.parametrize("value, expected", [
    (None, (None, None)),
    (EqualsNone(), (None, None)),  # `value == None`, not an identity test
    (Tuple("Trelvox.SDK", "Trelvox.SDK.Assembly"), ("Trelvox.SDK", "Trelvox.SDK.Assembly")),
    (Tuple(None, "A"), (None, "A")),
])
def test_find_always_gives_a_pair(ready, answer, value, expected):
    answer("FindNamespaceAndAssemblyFromClassName", value)
    result = core.findNameSpaceAndAssembly("Thing")
    assert type(result) is tuple and result == expected


def test_find_reads_item1_then_item2(ready, answer):
    log = []
    answer("FindNamespaceAndAssemblyFromClassName", Reads(log))
    assert core.findNameSpaceAndAssembly("Thing") == ("value of Item1", "value of Item2")
    assert log == ["Item1", "Item2"]


@pytest.mark.parametrize("function", CALLS)
def test_inspector_errors_propagate_as_they_are(ready, model_exported, answer, function):
    method, call = CALLS[function]
    error = SDK.InvalidOperationException("cannot describe that")
    answer(method, error)
    with pytest.raises(SDK.InvalidOperationException) as caught:
        call()
    assert caught.value is error


def test_a_pair_that_cannot_be_compared_fails(ready, answer):
    class Broken:
        def __eq__(self, other):
            raise ZeroDivisionError("no comparison")

    answer("FindNamespaceAndAssemblyFromClassName", Broken())
    with pytest.raises(ZeroDivisionError, match="no comparison"):
        core.findNameSpaceAndAssembly("Thing")


@pytest.mark.parametrize("function, implementation, name", [
    ("inspectClass", CORE, "Model"),
    ("inspectClass", SDK, "TrelvoxClassInspector"),
    ("findNameSpaceAndAssembly", SDK, "TrelvoxClassInspector"),
])
@pytest.mark.standin_only("removes a class from the stand-in's namespaces")
def test_a_missing_class_is_an_import_error(ready, model_exported, monkeypatch, function,
                                            implementation, name):
    monkeypatch.delattr(implementation, name)
    with pytest.raises(ImportError, match=name):
        CALLS[function][1]()


def test_without_the_core_assembly_only_finding_works(make_installation, capsys):
    installation = make_installation(omit_assemblies=["Trelvox.Quendra.Core"])
    core._settingsPath_ = str(installation.settings_file)
    core._dataSourcesPath_ = str(installation.data_sources_file)
    with pytest.raises(FileNotFoundError):
        core.setup_trelvox_computer(str(installation.install_dir), core.TrelvoxModule.Quendra)
    capsys.readouterr()
    with pytest.raises(FileNotFoundError, match="^DLL 'Trelvox.Quendra.Core.dll' not found.$"):
        core.inspectClass(core._Application_, True)
    assert core.findNameSpaceAndAssembly("TrelvoxApplication") == ("Trelvox.SDK", "Trelvox.SDK")
    assert core.findNameSpaceAndAssembly("CommandController") == (None, None)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("call, text", [
    (lambda: core.inspectClass(object()),
     "inspectClass() takes exactly 2 positional arguments (1 given)"),
    (lambda: core.inspectClass(indent=True),
     "inspectClass() takes exactly 2 positional arguments (0 given)"),
    (lambda: core.findNameSpaceAndAssembly(),
     "findNameSpaceAndAssembly() takes exactly 1 positional argument (0 given)"),
])
def test_arguments_are_required(ready, call, text):
    with pytest.raises(TypeError) as caught:
        call()
    assert str(caught.value) == text


# --- against the stand-in's own inspector ------------------------------------

@pytest.mark.parametrize("indent", [True, False])
def test_inspect_class_gives_the_inspectors_own_text(ready, model_exported, indent):
    from Trelvox.SDK import TrelvoxClassInspector
    for target in (core._Application_, core._commandController_, type(core._commandController_)):
        text = core.inspectClass(target, indent)
        assert text == TrelvoxClassInspector.ExportObjectToJson(target, indent)
        assert ("\n" in text) is indent
    described = json.loads(core.inspectClass(core._Application_, indent))
    assert described["Type"] == "Trelvox.SDK.TrelvoxApplication"


@pytest.mark.parametrize("className, expected", [
    ("CommandController", ("Trelvox.Quendra.Core", "Trelvox.Quendra.Core")),
    ("TrelvoxClassInspector", ("Trelvox.SDK", "Trelvox.SDK")),
    # The stand-in's System.Windows comes with the project assembly; Mono's
    # is in WindowsBase, outside the installation.
    ("Point", (None, None) if REAL_BRIDGE else ("System.Windows", "Trelvox.Quendra.Project")),
    ("NoSuchClass", (None, None)),
    ("commandcontroller", (None, None)),
])
def test_find_in_the_installation(ready, className, expected):
    namespace, assembly = core.findNameSpaceAndAssembly(className)
    assert (namespace, assembly) == expected


def test_find_in_a_missing_folder_raises_the_inspectors_error(ready, tmp_path):
    from System.IO import DirectoryNotFoundException
    core._dllPath_ = str(tmp_path / "gone")
    with pytest.raises(DirectoryNotFoundException, match="gone"):
        core.findNameSpaceAndAssembly("CommandController")
