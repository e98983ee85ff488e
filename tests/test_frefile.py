"""The solver input (".fre") file writer."""
import os
import types

import pytest

from trelvox_computer import trelvox_core as core
from trelvox_standin.System import BadImageFormatException
from trelvox_standin.Trelvox.Quendra.Core import PSLibrary

MAX = ("PIPESTRESS", "MAX FIELD LENGTH")
ROTATION = ("PIPESTRESS", "ROTATION UNITS")
RESTRAINTS = ("PIPESTRESS", "GENERATE RESTRAINTS INLINE")
DLCS = ("PIPESTRESS", "GENERATE DLCS INLINE")
INDI = ("PIPESTRESS", "GENERATE INDI INLINE")
IMPERIAL = ("QUENDRA", "USE IMPERIAL NOTATION")
READ_ORDER = [MAX, ROTATION, RESTRAINTS, DLCS, INDI, IMPERIAL]
# The argument index (0-based) of WriteFreFile that each setting becomes.
POSITION = {MAX: 2, ROTATION: 3, IMPERIAL: 5, RESTRAINTS: 6, DLCS: 7, INDI: 8}


class Settings:
    """A settings controller over a dict that records each read."""

    def __init__(self, values):
        self.values = values
        self.reads = []

    def GetSettingValue(self, section, key):
        self.reads.append((section, key))
        return self.values[(section, key)]


class LikeNone:
    def __eq__(self, other):
        return other is None

    def __ne__(self, other):
        return other is not None

    def GetSettingValue(self, section, key):
        raise AssertionError("read from a controller that equals None")


class RecordingModel:
    def __init__(self):
        self.calls = []

    def WriteFreFile(self, *args):
        self.calls.append(args)


@pytest.fixture
def work(tmp_path):
    folder = tmp_path / "work"
    folder.mkdir()
    return str(folder)


@pytest.fixture
def settings(ready, monkeypatch):
    """settings(changes): the application's controller becomes a recording one
    with all options off, "Degrees" and 80, as changed by `changes`."""
    def use(changes=None, controller=Settings):
        values = {MAX: "80", ROTATION: "Degrees", RESTRAINTS: "0", DLCS: "0", INDI: "0",
                  IMPERIAL: "0"}
        values.update(changes or {})
        controller = Settings(values) if controller is Settings else controller
        monkeypatch.setattr(core, "_Application_", types.SimpleNamespace(
            GetSettingsController=lambda: controller))
        return controller
    return use


def make(directory, *names, content="old"):
    for name in names:
        with open(os.path.join(directory, name), "w") as f:
            f.write(content)


def test_six_reads_and_twelve_arguments_in_order(settings, work):
    controller = settings({MAX: "120", ROTATION: "Milliradians"})
    model = RecordingModel()
    assert core.writeFreFile(model, os.path.join(work, "A.tovix")) is None
    assert controller.reads == READ_ORDER
    (args,) = model.calls
    assert args == (os.path.join(work, "conception.fre"), None, 120, 2, False, False, False,
                    False, False, False, None, None)
    assert [type(a) for a in args[2:10]] == [int, int] + [bool] * 6


@pytest.mark.parametrize("key, value, expected", [
    (MAX, "80", 80), (MAX, "-3", -3),
    (ROTATION, "Degrees", 1), (ROTATION, "Milliradians", 2), (ROTATION, "degrees", 0),
    (ROTATION, "MILLIRADIANS", 0), (ROTATION, "Radians", 0), (ROTATION, "", 0),
    (RESTRAINTS, "1", True), (RESTRAINTS, "2", False), (RESTRAINTS, "-1", False),
    (DLCS, "1", True), (DLCS, "0", False),
    (INDI, "1", True), (INDI, "10", False),
    (IMPERIAL, "1", True), (IMPERIAL, "0", False),
])
def test_each_setting_converts_into_its_own_argument(settings, work, key, value, expected):
    settings({ROTATION: "Radians", key: value})
    model = RecordingModel()
    core.writeFreFile(model, os.path.join(work, "A.tovix"))
    (args,) = model.calls
    assert args[POSITION[key]] == expected and type(args[POSITION[key]]) is type(expected)
    # Every other setting keeps its "off" value.
    others = {POSITION[k]: off for k, off in
              [(MAX, 80), (ROTATION, 0), (RESTRAINTS, False), (DLCS, False), (INDI, False),
               (IMPERIAL, False)] if k != key}
    assert {i: args[i] for i in others} == others


@pytest.mark.parametrize("key, value, error", [
    (MAX, "eighty", ValueError), (MAX, "80.0", ValueError), (RESTRAINTS, "yes", ValueError),
    (INDI, "", ValueError), (IMPERIAL, None, TypeError),
])
def test_a_setting_that_is_no_integer_stops_the_writer(settings, work, key, value, error):
    controller = settings({key: value})
    make(work, "conception.fre")
    model = RecordingModel()
    with pytest.raises(error):
        core.writeFreFile(model, os.path.join(work, "A.tovix"))
    # Each value is converted before the next is read.
    assert controller.reads == READ_ORDER[:READ_ORDER.index(key) + 1]
    assert model.calls == [] and os.listdir(work) == []


@pytest.mark.parametrize("present, tovix, target", [
    (["A.fre", "conception.fre"], "A.tovix", "A.fre"),
    (["B.fre"], "A.tovix", "conception.fre"),
    (["conception.fre"], "A.tovix", "conception.fre"),
    (["a.b.fre", "a.fre"], "a.b.tovix", "a.b.fre"),
    (["a.fre"], "a.b.tovix", "conception.fre"),
    (["A.fre"], "A", "A.fre"),
    ([], "A.tovix", "conception.fre"),
])
def test_fre_file_name_rule(settings, work, present, tovix, target):
    settings()
    make(work, *present)
    model = RecordingModel()
    core.writeFreFile(model, os.path.join(work, tovix))
    assert model.calls[0][0] == os.path.join(work, target)
    # The old file is removed first; the others are left alone.
    assert sorted(os.listdir(work)) == sorted(name for name in present if name != target)


def test_a_model_name_without_directory_is_relative_to_the_cwd(settings, work):
    settings()
    os.chdir(work)
    model = RecordingModel()
    core.writeFreFile(model, "A.tovix")
    assert model.calls[0][0] == "conception.fre"


@pytest.mark.parametrize("controller", [None, LikeNone()], ids=["None", "equal-to-None"])
def test_without_settings_controller_the_old_file_is_removed_and_none_written(
        settings, work, controller):
    settings(controller=controller)
    make(work, "A.fre")
    model = RecordingModel()
    assert core.writeFreFile(model, os.path.join(work, "A.tovix")) is None
    assert model.calls == [] and os.listdir(work) == []


def test_a_fre_path_that_cannot_be_removed_is_still_written_to(settings, work):
    settings()
    os.mkdir(os.path.join(work, "A.fre"))
    model = RecordingModel()
    core.writeFreFile(model, os.path.join(work, "A.tovix"))
    assert model.calls[0][0] == os.path.join(work, "A.fre")


def test_an_interrupt_during_removal_propagates(settings, work, monkeypatch):
    settings()
    make(work, "A.fre")

    def remove(path):
        raise KeyboardInterrupt

    monkeypatch.setattr(core, "os", types.SimpleNamespace(path=os.path, remove=remove))
    model = RecordingModel()
    with pytest.raises(KeyboardInterrupt):
        core.writeFreFile(model, os.path.join(work, "A.tovix"))
    assert model.calls == []


@pytest.mark.parametrize("library", ["missing", "not-a-library"])
def test_a_bad_native_library_stops_before_any_file_is_touched(settings, installation, work,
                                                               library):
    controller = settings()
    make(work, "A.fre")
    if library == "missing":
        os.remove(str(installation.native_library))
        with pytest.raises(OSError) as caught:
            core.writeFreFile(RecordingModel(), os.path.join(work, "A.tovix"))
        assert type(caught.value) is OSError
        assert str(caught.value) == "Invalid setup! Trelvox.PipeStress.lib not found!"
    else:
        installation.native_library.write_text("not a library")
        with pytest.raises(BadImageFormatException):
            core.writeFreFile(RecordingModel(), os.path.join(work, "A.tovix"))
    assert os.listdir(work) == ["A.fre"] and controller.reads == []


def test_the_native_library_is_initialised_on_every_call(settings, installation, work,
                                                         monkeypatch):
    settings()
    paths = []
    monkeypatch.setattr(PSLibrary, "Initialize", staticmethod(paths.append))
    loads = []
    load_dll = core.load_dll
    monkeypatch.setattr(core, "load_dll", lambda name: loads.append(name) or load_dll(name))
    for _ in range(2):
        core.writeFreFile(RecordingModel(), os.path.join(work, "A.tovix"))
    assert paths == [os.path.join(str(installation.extensions_dir), "Trelvox.PipeStress.lib")] * 2
    assert loads == ["Trelvox.Quendra.Core.dll"] * 2


def test_the_suite_writes_the_fre_file_with_the_installation_settings(ready, work):
    make(work, "A.fre", content="stale")
    model = core.createPipingTovix()
    core.writeFreFile(model, os.path.join(work, "A.tovix"))
    with open(os.path.join(work, "A.fre")) as f:
        lines = f.read().splitlines()
    # The installation's settings: 80, Degrees, restraints and INDI inline, SI.
    for line in ["MODEL PIPING", "MAXLEN 80", "ROTUNITS DEGREES", "UNITS SI",
                 "INLINE RESTRAINTS YES", "INLINE DLCS NO", "INLINE INDI YES", "LAYER 0"]:
        assert line in lines
    assert "stale" not in lines
