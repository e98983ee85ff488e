"""Model documents: loading, finding, saving and creating tovix models."""
import builtins
import os
import types

import pytest

from trelvox_computer import trelvox_core as core

LOAD_ORDER = ["Trelvox.SDK.dll", "Trelvox.Helper.dll", "Trelvox.Quendra.Core.dll"]


@pytest.fixture
def work(tmp_path):
    folder = tmp_path / "work"
    folder.mkdir()
    return str(folder)


@pytest.fixture
def loads(ready, loads):
    """The recorder, started once set-up has made its own loads."""
    return loads


@pytest.fixture
def fre_calls(ready, monkeypatch):
    """writeFreFile replaced by a recorder of (tovix, name, model file exists)."""
    calls = []
    monkeypatch.setattr(core, "writeFreFile", lambda tovix, name: calls.append(
        (tovix, name, os.path.exists(name))))
    return calls


@pytest.fixture
def net(installation):
    """The suite's classes as a script gets them: through the bridge."""
    from trelvox_standin.testing import load_assemblies
    load_assemblies(installation, "Trelvox.SDK", "Trelvox.Quendra.Core")
    import System
    import System.IO
    import Trelvox.Quendra.Core
    import Trelvox.SDK
    return types.SimpleNamespace(System=System, IO=System.IO, Core=Trelvox.Quendra.Core,
                                 TrelvoxModule=Trelvox.SDK.TrelvoxModule)


def layer_names(model):
    return [layer.Name for layer in model.Layers]


def test_created_models_have_one_layer_and_their_kind(loads, net):
    Model, PipingCode, StructureCode = net.Core.Model, net.Core.PipingCode, net.Core.StructureCode
    piping = core.createPipingTovix()
    structure = core.createStructureTovix()
    assert isinstance(piping, Model) and isinstance(piping.CalculationCode, PipingCode)
    assert isinstance(structure, Model) and isinstance(structure.CalculationCode, StructureCode)
    assert layer_names(piping) == layer_names(structure) == ["0"]
    assert loads == LOAD_ORDER * 2


def test_creators_hand_the_net_enumeration_to_createTovix(ready, net, monkeypatch):
    kinds = []
    monkeypatch.setattr(core, "createTovix", lambda module: kinds.append(module) or "made")
    assert core.createPipingTovix() == "made"
    assert core.createStructureTovix() == "made"
    # Equal, not identical: the real bridge makes a new object on each access.
    assert kinds == [net.TrelvoxModule.Quendra, net.TrelvoxModule.Zorvane]


def test_createTovix_loads_without_sdk_and_imports_both_classes_at_once(loads, net, monkeypatch):
    imports = []
    real_import = builtins.__import__

    def spy(name, globals=None, locals=None, fromlist=(), level=0):
        if name.startswith("Trelvox"):
            imports.append((name, tuple(fromlist or ())))
        return real_import(name, globals, locals, fromlist, level)

    monkeypatch.setattr(builtins, "__import__", spy)
    model = core.createTovix(net.TrelvoxModule.Zorvane)
    assert loads == ["Trelvox.Helper.dll", "Trelvox.Quendra.Core.dll"]
    assert imports == [("Trelvox.Quendra.Core", ("Model", "Layer"))]
    assert isinstance(model.CalculationCode, net.Core.StructureCode)
    assert layer_names(model) == ["0"]


def test_createTovix_passes_its_argument_as_it_is(ready):
    # The module's own enumeration is not the suite's: the bridge finds no
    # constructor that takes it.
    with pytest.raises(TypeError):
        core.createTovix(core.TrelvoxModule.Quendra)


def test_createTovix_before_setup_fails_at_its_first_load(net):
    with pytest.raises(OSError, match="^Invalid setup!"):
        core.createTovix(net.TrelvoxModule.Quendra)
    assert core._dlls_ == []


def test_save_and_load_round_trip(loads, net, work):
    model = core.createStructureTovix()
    model.Layers.Add(net.Core.Layer("beams"))
    path = os.path.join(work, "frame.tovix")
    assert core.saveTovix(model, path) is None
    assert sorted(os.listdir(work)) == ["conception.fre", "frame.tovix"]
    del loads[:]
    loaded = core.loadTovix(path)
    assert loads == LOAD_ORDER
    assert loaded is not model and isinstance(loaded, net.Core.Model)
    assert isinstance(loaded.CalculationCode, net.Core.StructureCode)
    assert layer_names(loaded) == ["0", "beams"]


def test_loading_a_missing_file_loads_nothing(loads, work, capsys):
    assert core.loadTovix(os.path.join(work, "missing.tovix")) is None
    assert loads == [] and "Trelvox.Helper.dll" not in core._dlls_
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("content", [None, b"no model", b'{"format": "something else"}'],
                         ids=["directory", "text", "foreign"])
def test_loading_what_is_no_model_gives_None_quietly(ready, work, capsys, content):
    core.load_dll("Trelvox.Helper.dll")
    capsys.readouterr()
    path = os.path.join(work, "a.tovix")
    if content is None:
        os.mkdir(path)
    else:
        with open(path, "wb") as f:
            f.write(content)
    assert core.loadTovix(path) is None
    assert capsys.readouterr().out == ""


@pytest.mark.standin_only("replaces a member of the stand-in's Model")
@pytest.mark.parametrize("method, error", [
    ("LoadFromFile", KeyboardInterrupt),  # not an Exception: never swallowed
    ("__init__", "System.Exception"),  # outside the catch
])
def test_only_Exceptions_from_LoadFromFile_are_swallowed(ready, net, work, monkeypatch, method,
                                                         error):
    if error == "System.Exception":
        error = net.System.Exception

    def fail(*args):
        raise error("boom")

    monkeypatch.setattr(net.Core.Model, method, fail)
    path = os.path.join(work, "a.tovix")
    open(path, "w").close()
    with pytest.raises(error):
        core.loadTovix(path)


class LikeNone:
    """Compares equal to None without being None."""

    def __init__(self):
        self.saved = []

    def __eq__(self, other):
        return other is None

    def __ne__(self, other):
        return other is not None

    def SaveToFile(self, path):
        self.saved.append(path)


@pytest.mark.parametrize("tovix", [None, LikeNone()], ids=["None", "equal-to-None"])
def test_saving_no_model_does_nothing(fre_calls, work, tovix):
    assert core.saveTovix(tovix, os.path.join(work, "a.tovix")) is None
    assert fre_calls == [] and os.listdir(work) == []
    assert tovix is None or tovix.saved == []


def test_saving_writes_the_model_file_then_the_fre_file(fre_calls, work):
    model = core.createPipingTovix()
    path = os.path.join(work, "a.tovix")
    assert core.saveTovix(model, path) is None
    assert fre_calls == [(model, path, True)]


def test_a_failed_model_save_writes_no_fre_file(fre_calls, net, work):
    with pytest.raises(net.IO.DirectoryNotFoundException):
        core.saveTovix(core.createPipingTovix(), os.path.join(work, "missing", "a.tovix"))
    assert fre_calls == []


def test_a_failed_fre_file_leaves_the_model_saved(ready, work, monkeypatch):
    def fail(tovix, name):
        raise RuntimeError("no solver input")

    monkeypatch.setattr(core, "writeFreFile", fail)
    path = os.path.join(work, "a.tovix")
    with pytest.raises(RuntimeError, match="no solver input"):
        core.saveTovix(core.createPipingTovix(), path)
    assert os.listdir(work) == ["a.tovix"]


def test_getTovix_asks_find_first_file_for_tovix_files(ready, work, monkeypatch):
    calls = []
    found = object()
    monkeypatch.setattr(core, "find_first_file",
                        lambda directory, ext: calls.append((directory, ext)) or found)
    assert core.getTovix(work) is found
    assert calls == [(work, ".tovix")]
