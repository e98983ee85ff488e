import ctypes
import json
import os
import subprocess
import sys

import pytest

import clr
from trelvox_standin import bridge, installation as maker
from trelvox_standin.installation import ASSEMBLIES


def read_json(path):
    with open(str(path), encoding="utf-8") as f:
        return json.load(f)


def setting(document, section, key):
    for family in document["Families"]:
        if family["Name"] == section:
            for sub_family in family["SubFamilies"]:
                for entry in sub_family["Settings"]:
                    if entry["Name"] == key:
                        return entry["Value"]
    return None


def test_a_default_installation_is_complete_and_loadable(installation):
    assert sorted(installation.assemblies) == sorted(ASSEMBLIES)
    for name, path in installation.assemblies.items():
        assert path == installation.extensions_dir / (name + ".dll")
        assembly = clr.AddReference(str(path))
        assert assembly.namespaces == tuple(ASSEMBLIES[name])
    settings = read_json(installation.settings_file)
    assert setting(settings, "PIPESTRESS", "SOLVER PATH") == str(installation.pipestress_solver)
    assert setting(settings, "ASTER", "WINDOWS SOLVER PATH") == str(installation.aster_solver)
    assert read_json(installation.data_sources_file) == {
        "CurrentDatasDirectory": str(installation.data_dir),
        "CurrentProjectsDirectory": str(installation.projects_dir),
    }
    assert installation.data_dir.is_dir() and installation.projects_dir.is_dir()


def test_the_native_library_loads_with_ctypes(installation):
    library = ctypes.CDLL(str(installation.native_library))
    assert library.TrelvoxPipeStressVersion() == 1


@pytest.mark.parametrize("solver", ["pipestress_solver", "aster_solver"])
def test_solvers_are_programs_that_succeed(installation, solver):
    path = getattr(installation, solver)
    assert subprocess.run([str(path)]).returncode == 0


def present(installation):
    """Which pieces of the installation exist on disk."""
    return {
        "install_dir": installation.install_dir.is_dir(),
        "extensions_dir": installation.extensions_dir.is_dir(),
        "descriptor_file": installation.descriptor_file.is_file(),
        "native_library": installation.native_library.is_file(),
        "solvers": installation.pipestress_solver.is_file() and installation.aster_solver.is_file(),
        "settings_file": installation.settings_file.is_file(),
        "data_sources_file": installation.data_sources_file.is_file(),
    }


@pytest.mark.parametrize("options, missing", [
    ({"install_dir": False},
     {"install_dir", "extensions_dir", "descriptor_file", "native_library", "solvers"}),
    ({"extensions": False}, {"extensions_dir", "native_library"}),
    ({"native_library": False}, {"native_library"}),
    ({"solvers": False}, {"solvers"}),
    ({"settings_file": False}, {"settings_file"}),
    ({"data_sources_file": False}, {"data_sources_file"}),
], ids=lambda value: ",".join(value) if isinstance(value, dict) else None)
def test_options_leave_out_exactly_their_pieces(make_installation, options, missing):
    installation = make_installation(**options)
    found = present(installation)
    assert {piece for piece, there in found.items() if not there} == missing
    if not found["extensions_dir"]:
        assert installation.assemblies == {}


def test_assemblies_can_be_omitted_moved_or_spoiled(make_installation):
    installation = make_installation(
        omit_assemblies=["Trelvox.Helper.dll"],
        assemblies_in_install_dir=["Trelvox.SDK"],
        malformed_assemblies=["Trelvox.Aster.Core"],
    )
    assert "Trelvox.Helper" not in installation.assemblies
    assert not list(installation.root.rglob("Trelvox.Helper.dll"))
    assert installation.assemblies["Trelvox.SDK"] == installation.install_dir / "Trelvox.SDK.dll"
    assert not (installation.extensions_dir / "Trelvox.SDK.dll").exists()
    clr.AddReference(str(installation.assemblies["Trelvox.SDK"]))
    from trelvox_standin.System import BadImageFormatException
    with pytest.raises(BadImageFormatException):
        clr.AddReference(str(installation.assemblies["Trelvox.Aster.Core"]))


def test_assemblies_moved_to_a_missing_extensions_folder_still_land(make_installation):
    installation = make_installation(extensions=False, assemblies_in_install_dir=["Trelvox.SDK"])
    assert list(installation.assemblies) == ["Trelvox.SDK"]


@pytest.mark.parametrize("option", ["omit_assemblies", "assemblies_in_install_dir", "malformed_assemblies"])
def test_unknown_assembly_names_are_refused(make_installation, option):
    with pytest.raises(ValueError, match="Trelvox.Nope"):
        make_installation(**{option: ["Trelvox.Nope"]})


def test_setting_values_change_add_and_remove_settings(installation, make_installation, tmp_path):
    changed = maker.make_installation(tmp_path / "changed", setting_values={
        ("PIPESTRESS", "SOLVER PATH"): "",
        ("PIPESTRESS", "ROTATION UNITS"): "Radians",
        ("ASTER", "WINDOWS SOLVER PATH"): None,
        ("NEW", "KEY"): "value",
    })
    document = read_json(changed.settings_file)
    assert setting(document, "PIPESTRESS", "SOLVER PATH") == ""
    assert setting(document, "PIPESTRESS", "ROTATION UNITS") == "Radians"
    assert setting(document, "ASTER", "WINDOWS SOLVER PATH") is None
    assert setting(document, "NEW", "KEY") == "value"
    # The rest is as in a default installation.
    default = read_json(installation.settings_file)
    for key in [("PIPESTRESS", "MAX FIELD LENGTH"), ("QUENDRA", "USE IMPERIAL NOTATION")]:
        assert setting(document, *key) == setting(default, *key) is not None


@pytest.mark.parametrize("option, path", [
    ("settings", "settings_file"),
    ("data_sources", "data_sources_file"),
])
def test_documents_can_be_replaced(make_installation, tmp_path, option, path):
    text = make_installation(**{option: "{broken"})
    assert getattr(text, path).read_text(encoding="utf-8") == "{broken"
    replaced = maker.make_installation(tmp_path / "dict", **{option: {"Families": []}})
    assert read_json(getattr(replaced, path)) == {"Families": []}


def test_setting_values_cannot_edit_settings_text(make_installation):
    with pytest.raises(ValueError):
        make_installation(settings="{}", setting_values={("A", "B"): "C"})


def test_no_settings_controller_is_written_in_the_descriptor(make_installation):
    descriptor = maker.read_descriptor(str(make_installation(settings_controller=False).descriptor_file))
    assert descriptor["settingsController"] is False


def test_making_again_in_one_root_replaces_the_installation(make_installation):
    first = make_installation(settings="{broken")
    (first.projects_dir / "kept").mkdir()
    installation = make_installation(native_library=False, omit_assemblies=["Trelvox.SDK"])
    assert read_json(installation.settings_file)["Families"]
    assert not installation.native_library.exists()
    assert not (installation.extensions_dir / "Trelvox.SDK.dll").exists()
    assert (installation.projects_dir / "kept").is_dir()


def test_a_missing_compiler_is_reported_clearly(monkeypatch, tmp_path):
    monkeypatch.setenv("TRELVOX_STANDIN_CACHE", str(tmp_path / "cache"))
    monkeypatch.setenv("CC", str(tmp_path / "no-such-cc"))
    with pytest.raises(RuntimeError, match="Cannot build Trelvox.PipeStress.lib"):
        maker.build_native_library()
    monkeypatch.delenv("CC")
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(RuntimeError, match="no C compiler found"):
        maker.build_native_library()


def test_a_failing_compiler_is_reported_with_its_output(monkeypatch, tmp_path):
    monkeypatch.setenv("TRELVOX_STANDIN_CACHE", str(tmp_path / "cache"))
    monkeypatch.setenv("CC", "cc -DX -include /no/such/header.h")
    with pytest.raises(RuntimeError, match="header.h"):
        maker.build_native_library()


def test_the_command_line_makes_an_installation_and_prints_its_paths(tmp_path):
    root = tmp_path / "cli"
    result = subprocess.run(
        [sys.executable, "-m", "trelvox_standin.installation", str(root),
         "--omit", "Trelvox.Helper", "--no-native-library", "--no-settings-controller",
         "--set", "PIPESTRESS:SOLVER PATH=", "--unset", "ASTER:WINDOWS SOLVER PATH"],
        stdout=subprocess.PIPE, universal_newlines=True, check=True)
    paths = json.loads(result.stdout)
    assert paths["root"] == str(root)
    assert "Trelvox.Helper" not in paths["assemblies"]
    assert not os.path.exists(paths["native_library"])
    document = read_json(paths["settings_file"])
    assert setting(document, "PIPESTRESS", "SOLVER PATH") == ""
    assert setting(document, "ASTER", "WINDOWS SOLVER PATH") is None
    assert maker.read_descriptor(paths["descriptor_file"])["settingsController"] is False


@pytest.mark.parametrize("arguments", [["--omit", "Nope"], ["--set", "NOCOLON"], ["--unset", "A"]])
def test_the_command_line_rejects_bad_options(tmp_path, arguments):
    result = subprocess.run(
        [sys.executable, "-m", "trelvox_standin.installation", str(tmp_path / "cli")] + arguments,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True)
    assert result.returncode == 2 and result.stdout == ""
    assert "error" in result.stderr


def test_fresh_bridge_isolates_loaded_assemblies(installation):
    from trelvox_standin.testing import fresh_bridge, load_assemblies
    with fresh_bridge():
        load_assemblies(installation)
        assert len(bridge.loaded_assemblies()) == 1 + len(ASSEMBLIES)
    assert bridge.loaded_assemblies() == []
