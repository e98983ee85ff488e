"""Trelvox.Quendra.Core model documents: kinds, layers, model files, the
solver input text and the native library."""
import json
import os

import pytest

from trelvox_standin.testing import load_assemblies


@pytest.fixture
def Core(installation):
    load_assemblies(installation, "Trelvox.SDK", "Trelvox.Quendra.Core")
    import Trelvox.Quendra.Core
    return Trelvox.Quendra.Core


@pytest.fixture
def Kind(Core):
    from Trelvox.SDK import TrelvoxModule
    return TrelvoxModule


@pytest.fixture
def work(tmp_path):
    """An empty folder (the installation is in tmp_path too)."""
    folder = tmp_path / "work"
    folder.mkdir()
    return folder


def make_model(Core, kind, layers=("0",), nodes=()):
    model = Core.Model(kind)
    for name in layers:
        model.Layers.Add(Core.Layer(name))
    model._nodes = list(nodes)
    return model


def test_kind_decides_the_calculation_code(Core, Kind):
    assert isinstance(Core.Model().CalculationCode, Core.PipingCode)
    assert isinstance(Core.Model(Kind.Quendra).CalculationCode, Core.PipingCode)
    structure = Core.Model(Kind.Zorvane)
    assert isinstance(structure.CalculationCode, Core.StructureCode)
    assert structure.Kind == Kind.Zorvane and structure.Layers.Count == 0


@pytest.mark.parametrize("kind", [None, 0, "Quendra", "module-level enum"])
def test_other_kinds_are_refused(Core, kind):
    # As through the real bridge: no constructor takes anything but the
    # suite's enumeration (not even its integer value).
    if kind == "module-level enum":
        import enum
        kind = enum.Enum("TrelvoxModule", {"Quendra": 0}).Quendra
    with pytest.raises(TypeError, match="^No method matches given arguments for Model..ctor"):
        Core.Model(kind)


def test_layers_keep_order_and_refuse_duplicates(Core, Kind):
    from System import ArgumentException, ArgumentNullException
    model = make_model(Core, Kind.Quendra, layers=("0", "pipes"))
    assert [layer.Name for layer in model.Layers] == ["0", "pipes"]
    with pytest.raises(ArgumentException):
        model.Layers.Add(Core.Layer("pipes"))
    with pytest.raises(ArgumentNullException):
        model.Layers.Add(None)
    assert model.Layers.Count == 2


def test_model_file_round_trip(Core, Kind, tmp_path):
    path = str(tmp_path / "a.tovix")
    model = make_model(Core, Kind.Zorvane, layers=("0", "beams"), nodes=(10, 30))
    assert model.FileName is None
    model.SaveToFile(path)
    assert model.FileName == path
    loaded = Core.Model()
    loaded.LoadFromFile(path)
    assert loaded.Kind == Kind.Zorvane
    assert isinstance(loaded.CalculationCode, Core.StructureCode)
    assert [layer.Name for layer in loaded.Layers] == ["0", "beams"]
    assert loaded.Nodes == (10, 30) and loaded.FileName == path


GOOD = {"format": "trelvox-standin-tovix", "formatVersion": 1, "kind": "Quendra",
        "layers": ["0"], "nodes": [10]}


@pytest.mark.parametrize("content", [
    b"\xff\xfe not text",
    b"not json",
    json.dumps({"format": "trelvox-standin-assembly", "formatVersion": 1}).encode(),
    json.dumps(dict(GOOD, formatVersion=2)).encode(),
    json.dumps(dict(GOOD, kind="All")).encode(),
    json.dumps(dict(GOOD, layers=["0", "0"])).encode(),
    json.dumps(dict(GOOD, nodes=[10, "20"])).encode(),
    json.dumps(dict(GOOD, nodes=[True])).encode(),
    json.dumps([GOOD]).encode(),
], ids=["binary", "text", "foreign", "version", "kind", "layers", "nodes", "bool-node", "list"])
def test_a_damaged_file_is_refused_and_the_model_kept(Core, Kind, tmp_path, content):
    from System import FormatException
    path = tmp_path / "bad.tovix"
    path.write_bytes(content)
    model = make_model(Core, Kind.Zorvane, layers=("0", "1"), nodes=(5,))
    with pytest.raises(FormatException):
        model.LoadFromFile(str(path))
    assert model.Kind == Kind.Zorvane
    assert [layer.Name for layer in model.Layers] == ["0", "1"]
    assert model.Nodes == (5,) and model.FileName is None


def test_file_errors_are_dotnet_exceptions(Core, work):
    from System.IO import DirectoryNotFoundException, FileNotFoundException, IOException
    model = Core.Model()
    with pytest.raises(FileNotFoundException):
        model.LoadFromFile(str(work / "missing.tovix"))
    with pytest.raises(DirectoryNotFoundException):
        model.SaveToFile(str(work / "no" / "such" / "a.tovix"))
    with pytest.raises(IOException):
        model.LoadFromFile(str(work))
    assert model.FileName is None and os.listdir(str(work)) == []


def test_a_failed_save_keeps_the_previous_file(Core, Kind, work, monkeypatch):
    path = work / "a.tovix"
    make_model(Core, Kind.Quendra).SaveToFile(str(path))
    before = path.read_bytes()
    model = make_model(Core, Kind.Zorvane, layers=("0", "1"))

    def full_disk(*args):
        raise OSError(28, "No space left on device")
    monkeypatch.setattr(os, "replace", full_disk)
    from System.IO import IOException
    with pytest.raises(IOException):
        model.SaveToFile(str(path))
    assert path.read_bytes() == before and os.listdir(str(work)) == ["a.tovix"]


def write_fre(model, path, maxLength=80, rotation=1, imperial=False, restraints=True,
              dlcs=False, indi=True, comments=False, echo=False):
    model.WriteFreFile(str(path), None, maxLength, rotation, comments, imperial, restraints,
                       dlcs, indi, echo, None, None)
    return path.read_text(encoding="utf-8").splitlines()


def test_solver_input_reflects_model_and_options(Core, Kind, tmp_path):
    model = make_model(Core, Kind.Quendra, layers=("0", "supports"), nodes=(10, 20))
    lines = write_fre(model, tmp_path / "a.fre", rotation=2, imperial=True, restraints=False,
                      dlcs=True, indi=False, comments=True, echo=True)
    assert lines[1:] == [
        "MODEL PIPING", "MAXLEN 80", "ROTUNITS MILLIRADIANS", "UNITS IMPERIAL",
        "INLINE RESTRAINTS NO", "INLINE DLCS YES", "INLINE INDI NO", "ECHO YES",
        "* 2 layer(s), 2 node(s)", "LAYER 0", "LAYER supports", "NODE 10", "NODE 20", "END"]
    lines = write_fre(Core.Model(Kind.Zorvane), tmp_path / "a.fre", rotation=0)
    assert "MODEL STRUCTURE" in lines and "ROTUNITS RADIANS" in lines and "UNITS SI" in lines


def test_solver_input_lines_fit_the_field_length(Core, Kind, tmp_path):
    model = make_model(Core, Kind.Quendra, layers=("a-rather-long-layer-name",))
    lines = write_fre(model, tmp_path / "a.fre", maxLength=10)
    assert max(map(len, lines)) == 10
    joined = "".join(line[:-1] if line.endswith("&") else line + "\n" for line in lines)
    assert "LAYER a-rather-long-layer-name\n" in joined


@pytest.mark.parametrize("position, value", [
    (0, None), (1, object()), (2, 7), (2, "80"), (3, 3), (4, 1), (5, None), (10, []), (11, 1)])
def test_solver_input_arguments_are_checked(Core, tmp_path, position, value):
    from System import ArgumentException
    args = [str(tmp_path / "a.fre"), None, 80, 1, False, False, True, False, True, False,
            None, None]
    args[position] = value
    with pytest.raises(ArgumentException):
        Core.Model().WriteFreFile(*args)
    assert not (tmp_path / "a.fre").exists()


def test_native_library_initialises_and_refuses_other_files(Core, installation, tmp_path):
    from System import ArgumentNullException, BadImageFormatException
    from System.IO import FileNotFoundException
    assert Core.PSLibrary.Initialize(str(installation.native_library)) == 1
    assert Core.PSLibrary.LibraryPath == str(installation.native_library)
    not_a_library = tmp_path / "Trelvox.PipeStress.lib"
    not_a_library.write_text("text")
    with pytest.raises(BadImageFormatException):
        Core.PSLibrary.Initialize(str(not_a_library))
    with pytest.raises(FileNotFoundException):
        Core.PSLibrary.Initialize(str(tmp_path / "missing.lib"))
    with pytest.raises(ArgumentNullException):
        Core.PSLibrary.Initialize(None)
    assert Core.PSLibrary.LibraryPath == str(installation.native_library)
