import json

import pytest

import clr
from trelvox_standin.testing import load_assemblies


@pytest.fixture
def SDK():
    """Import Trelvox.SDK from a given installation, as the module does."""
    def load(installation):
        load_assemblies(installation, "Trelvox.SDK")
        import Trelvox.SDK
        return Trelvox.SDK
    return load


def controller(SDK, installation):
    return SDK(installation).TrelvoxApplication().GetSettingsController()


def test_trelvox_module_has_the_two_products(SDK, installation):
    TrelvoxModule = SDK(installation).TrelvoxModule
    assert [str(TrelvoxModule.Quendra), str(TrelvoxModule.Zorvane)] == ["Quendra", "Zorvane"]
    assert [int(TrelvoxModule.Quendra), int(TrelvoxModule.Zorvane)] == [0, 1]
    assert TrelvoxModule.Quendra != TrelvoxModule.Zorvane


def test_solver_paths_point_at_the_installed_solvers(SDK, installation):
    settings = controller(SDK, installation)
    assert settings.GetSettingValue("ASTER", "WINDOWS SOLVER PATH") == str(installation.aster_solver)
    assert settings.GetSettingValue("PIPESTRESS", "SOLVER PATH") == str(installation.pipestress_solver)


def test_values_come_from_any_sub_family_of_the_section(SDK, make_installation):
    values = {
        ("PIPESTRESS", "MAX FIELD LENGTH"): "132",
        ("PIPESTRESS", "SOLVER PATH"): "",
        ("QUENDRA", "USE IMPERIAL NOTATION"): "1",
        ("QUENDRA", "NEW SETTING"): "é ü",
    }
    settings = controller(SDK, make_installation(setting_values=values))
    assert {key: settings.GetSettingValue(*key) for key in values} == values


@pytest.mark.parametrize("section, key", [
    ("PIPESTRESS", "NO SUCH SETTING"),
    ("NO SUCH SECTION", "SOLVER PATH"),
    ("ASTER", "SOLVER PATH"),  # exists, but under PIPESTRESS
    ("pipestress", "SOLVER PATH"),  # names are exact
])
def test_an_unknown_setting_is_key_not_found(SDK, installation, section, key):
    settings = controller(SDK, installation)
    from System.Collections.Generic import KeyNotFoundException
    with pytest.raises(KeyNotFoundException, match=key):
        settings.GetSettingValue(section, key)


def test_a_removed_setting_is_key_not_found(SDK, make_installation):
    installation = make_installation(setting_values={("ASTER", "WINDOWS SOLVER PATH"): None})
    settings = controller(SDK, installation)
    from System.Collections.Generic import KeyNotFoundException
    with pytest.raises(KeyNotFoundException):
        settings.GetSettingValue("ASTER", "WINDOWS SOLVER PATH")


def test_none_arguments_are_rejected(SDK, installation):
    settings = controller(SDK, installation)
    from System import ArgumentNullException
    for args in [(None, "SOLVER PATH"), ("PIPESTRESS", None)]:
        with pytest.raises(ArgumentNullException):
            settings.GetSettingValue(*args)


def test_an_installation_without_settings_controller_gives_none(SDK, make_installation):
    assert controller(SDK, make_installation(settings_controller=False)) is None


def test_settings_are_read_again_on_each_call(SDK, installation):
    application = SDK(installation).TrelvoxApplication()
    before = application.GetSettingsController()
    document = json.loads(installation.settings_file.read_text(encoding="utf-8"))
    document["Families"][0]["SubFamilies"][0]["Settings"][0]["Value"] = "changed"
    installation.settings_file.write_text(json.dumps(document), encoding="utf-8")

    after = application.GetSettingsController()
    assert after.GetSettingValue("ASTER", "WINDOWS SOLVER PATH") == "changed"
    assert before.GetSettingValue("ASTER", "WINDOWS SOLVER PATH") == str(installation.aster_solver)


def test_the_sdk_finds_its_installation_from_the_installation_dir_too(SDK, make_installation):
    installation = make_installation(assemblies_in_install_dir=["Trelvox.SDK"],
                                     setting_values={("QUENDRA", "USE IMPERIAL NOTATION"): "1"})
    assert installation.assemblies["Trelvox.SDK"].parent == installation.install_dir
    assert controller(SDK, installation).GetSettingValue("QUENDRA", "USE IMPERIAL NOTATION") == "1"


BROKEN_SETTINGS = {
    "invalid json": "{not json",
    "not an object": "[]",
    "no families": "{}",
    "setting without value": '{"Families": [{"Name": "A", "SubFamilies": [{"Name": "B", "Settings": [{"Name": "C"}]}]}]}',
    "numeric value": '{"Families": [{"Name": "A", "SubFamilies": [{"Name": "B", "Settings": [{"Name": "C", "Value": 1}]}]}]}',
}


@pytest.mark.parametrize("text", BROKEN_SETTINGS.values(), ids=BROKEN_SETTINGS.keys())
def test_a_broken_settings_document_is_a_format_error(SDK, make_installation, text):
    application = SDK(make_installation(settings=text)).TrelvoxApplication()
    from System import FormatException
    with pytest.raises(FormatException):
        application.GetSettingsController()


def test_a_missing_settings_file_is_file_not_found(SDK, make_installation):
    installation = make_installation(settings_file=False)
    application = SDK(installation).TrelvoxApplication()
    from System.IO import FileNotFoundException
    with pytest.raises(FileNotFoundException) as caught:
        application.GetSettingsController()
    assert caught.value.FileName == str(installation.settings_file)


def test_an_sdk_outside_an_installation_has_no_settings(SDK, installation, tmp_path):
    lone = tmp_path / "lone" / "Trelvox.SDK.dll"
    lone.parent.mkdir()
    lone.write_bytes(installation.assemblies["Trelvox.SDK"].read_bytes())
    clr.AddReference("mscorlib")
    clr.AddReference(str(lone))
    from Trelvox.SDK import TrelvoxApplication
    from System import InvalidOperationException
    with pytest.raises(InvalidOperationException):
        TrelvoxApplication().GetSettingsController()


def test_the_application_needs_the_sdk_assembly_loaded():
    from trelvox_standin.Trelvox.SDK import TrelvoxApplication
    from trelvox_standin.System import InvalidOperationException
    with pytest.raises(InvalidOperationException):
        TrelvoxApplication()
