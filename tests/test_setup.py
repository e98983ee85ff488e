"""Set-up against an installation."""
import os

import pytest

from trelvox_computer import trelvox_core as core
from trelvox_standin import bridge
from trelvox_standin.System.Threading import Thread

LOAD_LINES = "Trelvox.SDK.dll loaded\nTrelvox.Quendra.Core.dll loaded\n"


def setup(installation, directory=None, module=core.TrelvoxModule.Quendra):
    core._settingsPath_ = str(installation.settings_file)
    core._dataSourcesPath_ = str(installation.data_sources_file)
    return core.setup_trelvox_computer(
        str(installation.install_dir) if directory is None else directory, module)


def culture_names():
    return Thread.CurrentThread.CurrentCulture.Name, Thread.CurrentThread.CurrentUICulture.Name


def test_complete_installation(installation, capsys):
    directory = str(installation.install_dir)
    assert setup(installation, directory) is True
    assert capsys.readouterr().out == LOAD_LINES
    assert core._validSetup_ is True
    assert core._exePath_ is directory
    assert core._dllPath_ == os.path.join(directory, "Extensions")
    assert (core._Aster_, core._PipeStress_) == (str(installation.aster_solver),
                                                 str(installation.pipestress_solver))
    assert (core._dataPath_, core._projectPath_) == (str(installation.data_dir),
                                                     str(installation.projects_dir))
    assert core._CultureInfo_.Name == "en-US" and culture_names() == ("en-US", "en-US")
    assert core._dlls_ == ["Trelvox.SDK.dll", "Trelvox.Quendra.Core.dll"]
    assert core._commandController_.Application is core._Application_


def test_second_call_repeats_everything_but_the_loads(installation, capsys):
    setup(installation)
    first_app, first_controller = core._Application_, core._commandController_
    capsys.readouterr()
    assert setup(installation, module=core.TrelvoxModule.Zorvane) is True
    assert capsys.readouterr().out == ""
    assert core._Application_ is not first_app
    assert core._commandController_ is not first_controller
    assert core._commandController_.Application is core._Application_
    assert core._dlls_ == ["Trelvox.SDK.dll", "Trelvox.Quendra.Core.dll"]


@pytest.mark.parametrize("module", [core.TrelvoxModule.All, core.TrelvoxModule.Zorvane, None, "x"])
def test_second_argument_has_no_effect(installation, module):
    assert setup(installation, module=module) is True


def test_missing_installation_directory(installation, tmp_path, capsys):
    core._validSetup_ = "as it was"
    missing = str(tmp_path / "nowhere")
    with pytest.raises(FileNotFoundError) as info:
        setup(installation, missing)
    assert str(info.value) == f"The directory '{missing}' does not exist."
    assert core._validSetup_ == "as it was"
    # the culture comes first
    assert core._CultureInfo_.Name == "en-US" and culture_names() == ("en-US", "en-US")
    assert core._exePath_ is None and capsys.readouterr().out == ""


@pytest.mark.parametrize("option, attribute", [
    ("settings_file", "settings_file"),
    ("data_sources_file", "data_sources_file"),
])
def test_missing_settings_file(make_installation, option, attribute):
    installation = make_installation(**{option: False})
    with pytest.raises(FileNotFoundError) as info:
        setup(installation)
    path = str(getattr(installation, attribute))
    assert str(info.value) == f"The directory '{path}' does not exist."
    assert core._exePath_ is None


def test_no_extensions_folder(make_installation, capsys):
    installation = make_installation(extensions=False)
    core._Application_, core._commandController_ = "app", "controller"
    assert setup(installation) is False
    assert capsys.readouterr().out == ""
    assert core._validSetup_ is False
    assert core._dllPath_ == os.path.join(str(installation.install_dir), "Extensions")
    assert core._PipeStress_ == str(installation.pipestress_solver)
    assert (core._Application_, core._commandController_) == ("app", "controller")


def test_no_extensions_after_success_invalidates(make_installation, installation):
    assert setup(installation) is True
    bare = make_installation(extensions=False)
    assert setup(bare) is False
    with pytest.raises(OSError, match="Invalid setup!"):
        core.load_dll("Trelvox.SDK.dll")


def test_sdk_from_installation_directory(make_installation, capsys):
    installation = make_installation(assemblies_in_install_dir=["Trelvox.SDK"])
    assert setup(installation) is True
    assert capsys.readouterr().out == LOAD_LINES
    assert os.path.dirname(bridge.assembly_location("Trelvox.SDK")) == str(installation.install_dir)


def test_missing_assembly_leaves_setup_valid(make_installation, capsys):
    installation = make_installation(omit_assemblies=["Trelvox.Quendra.Core"])
    with pytest.raises(FileNotFoundError) as info:
        setup(installation)
    assert str(info.value) == "DLL 'Trelvox.Quendra.Core.dll' not found."
    assert capsys.readouterr().out == "Trelvox.SDK.dll loaded\n"
    assert core._validSetup_ is True and core._commandController_ is None


@pytest.mark.parametrize("text, error", [
    ("{not json", ValueError),
    ('{"Families": [{"Name": "ASTER"}]}', KeyError),
    ('{"Other": []}', KeyError),
    ('{"Families": 3}', TypeError),
])
def test_bad_settings_document(make_installation, monkeypatch, text, error):
    installation = make_installation(settings=text)
    opened = []
    real_open = open

    def recording_open(*args, **kwargs):
        opened.append((args, kwargs, real_open(*args, **kwargs)))
        return opened[-1][2]

    monkeypatch.setattr(core, "open", recording_open, raising=False)
    with pytest.raises(error):
        setup(installation)
    (args, kwargs, file), = opened
    assert args == (str(installation.settings_file), "r") and kwargs == {"encoding": "utf-8"}
    assert file.closed


def test_settings_read_as_utf8_and_looked_up_by_name(make_installation, monkeypatch):
    installation = make_installation(setting_values={("PIPESTRESS", "SOLVER PATH"): "/opt/ünï/ps"})
    seen = []
    real = core.FindSolverPaths
    monkeypatch.setattr(core, "FindSolverPaths", lambda s: seen.append(s) or real(s))
    setup(installation)
    assert core._PipeStress_ == "/opt/ünï/ps" and len(seen) == 1


def test_unpacking_follows_the_two_element_rule(installation, monkeypatch):
    monkeypatch.setattr(core, "FindDataProjectPaths", lambda d: ["a"])
    with pytest.raises(ValueError, match="not enough values to unpack"):
        setup(installation)
    monkeypatch.setattr(core, "FindDataProjectPaths", lambda d: iter("abc"))
    with pytest.raises(ValueError, match="too many values to unpack"):
        setup(installation)
    monkeypatch.setattr(core, "FindDataProjectPaths", lambda d: "xy")
    setup(installation)
    assert (core._dataPath_, core._projectPath_) == ("x", "y")


def test_product_errors_propagate_unchanged(installation, monkeypatch):
    setup(installation)
    from Trelvox.Quendra.Core import CommandController
    failure = RuntimeError("refused")

    def refuse(self, application):
        raise failure
    monkeypatch.setattr(CommandController, "SetApplication", refuse)
    with pytest.raises(RuntimeError) as info:
        setup(installation)
    assert info.value is failure
