import builtins
import importlib
import sys

import pytest

import clr
from trelvox_standin import bridge
from trelvox_standin.installation import ASSEMBLIES
from trelvox_standin.testing import load_assemblies

import trelvox_standin.System as System_impl
from trelvox_standin.System.IO import FileNotFoundException


def importable(name):
    try:
        importlib.import_module(name)
    except ModuleNotFoundError:
        return False
    return True


@pytest.mark.parametrize("name", [
    "System", "System.Globalization", "System.Windows",
    "Trelvox", "Trelvox.SDK", "Trelvox.Quendra.Core",
])
def test_namespaces_are_not_importable_before_any_load(name):
    with pytest.raises(ModuleNotFoundError, match="No module named"):
        importlib.import_module(name)


@pytest.mark.parametrize("assembly, namespace", [
    (name, ns) for name, namespaces in ASSEMBLIES.items() for ns in namespaces
] + [("mscorlib", ns) for ns in ("System", "System.Globalization", "System.Threading", "System.IO")])
def test_a_loaded_namespace_imports_as_its_implementation_module(installation, assembly, namespace):
    clr.AddReference(assembly if assembly == "mscorlib" else str(installation.assemblies[assembly]))
    module = importlib.import_module(namespace)
    implementation = sys.modules["trelvox_standin." + namespace]
    assert module is implementation
    # The alias must not have taken over the module's own spec.
    assert module.__spec__.name == implementation.__name__
    parent = namespace.rpartition(".")[0]
    while parent:
        assert importable(parent)
        parent = parent.rpartition(".")[0]


def test_a_sibling_namespace_stays_hidden_though_its_file_is_on_the_parent_path(installation):
    load_assemblies(installation, "Trelvox.Quendra.Core")
    assert importable("Trelvox.Quendra")
    for name in ("Trelvox.SDK", "Trelvox.Quendra.Project", "Trelvox.Quendra.Core.commands"):
        with pytest.raises(ModuleNotFoundError):
            importlib.import_module(name)


def test_system_windows_comes_only_with_the_project_assembly(installation):
    for name in ["mscorlib", "System", "WindowsBase", "PresentationCore"]:
        clr.AddReference(name)
    load_assemblies(installation, "Trelvox.SDK", "Trelvox.Quendra.Core")
    with pytest.raises(ImportError):
        from System.Windows import Point  # noqa: F401
    load_assemblies(installation, "Trelvox.Quendra.Project")
    from System.Windows import Point
    assert Point(1, 2).Y == 2


def test_a_missing_name_in_a_loaded_namespace_is_an_ordinary_import_error(installation):
    load_assemblies(installation, "Trelvox.Quendra.Core")
    with pytest.raises(ImportError, match="cannot import name 'NoSuchType'"):
        from Trelvox.Quendra.Core import NoSuchType  # noqa: F401


def test_reset_forgets_assemblies_and_namespaces(installation):
    load_assemblies(installation)
    import Trelvox.SDK  # noqa: F401
    import System.Windows  # noqa: F401

    bridge.reset()

    assert bridge.loaded_assemblies() == []
    assert bridge.assembly_location("Trelvox.SDK") is None
    assert not [n for n in sys.modules if n.split(".")[0] in ("System", "Trelvox")]
    for name in ("System", "Trelvox.SDK"):
        assert not importable(name)
    # And everything works again from scratch.
    load_assemblies(installation, "Trelvox.SDK")
    assert importable("Trelvox.SDK")


def test_loading_twice_returns_the_first_assembly(installation, tmp_path):
    first = clr.AddReference(str(installation.assemblies["Trelvox.SDK"]))
    copy = tmp_path / "elsewhere" / "Trelvox.SDK.dll"
    copy.parent.mkdir()
    copy.write_bytes(installation.assemblies["Trelvox.SDK"].read_bytes())
    assert clr.AddReference(str(installation.assemblies["Trelvox.SDK"])) is first
    assert clr.AddReference(str(copy)) is first
    assert clr.AddReference("mscorlib") is clr.AddReference("MSCORLIB")
    assert len(bridge.loaded_assemblies()) == 2


def test_an_assembly_records_where_it_was_loaded_from(installation, monkeypatch):
    path = installation.assemblies["Trelvox.Helper"]
    monkeypatch.chdir(path.parent)
    assembly = clr.AddReference(path.name)  # relative paths are made absolute
    assert assembly.Location == str(path)
    assert assembly.FullName.startswith("Trelvox.Helper, Version=")
    assert bridge.assembly_location("Trelvox.Helper") == str(path)
    assert bridge.available_namespaces() == frozenset()


def test_a_bare_name_is_probed_for_on_sys_path(installation, monkeypatch):
    monkeypatch.syspath_prepend(str(installation.extensions_dir))
    assembly = clr.AddReference("Trelvox.SDK")
    assert assembly.Location == str(installation.assemblies["Trelvox.SDK"])


BAD_FILES = {
    "not json": "this is not an assembly",
    "other json": '{"name": "Trelvox.SDK", "namespaces": []}',
    "json list": '["Trelvox.SDK"]',
    "wrong format version":
        '{"format": "trelvox-standin-assembly", "formatVersion": 99, "name": "X", "namespaces": []}',
    "bad namespace":
        '{"format": "trelvox-standin-assembly", "formatVersion": 1, "name": "X", "namespaces": ["a b"]}',
    "no name": '{"format": "trelvox-standin-assembly", "formatVersion": 1, "namespaces": []}',
}


@pytest.mark.parametrize("content", BAD_FILES.values(), ids=BAD_FILES.keys())
def test_a_file_that_is_no_assembly_is_a_bad_image(tmp_path, content):
    path = tmp_path / "Bad.dll"
    path.write_text(content)
    with pytest.raises(System_impl.BadImageFormatException) as caught:
        clr.AddReference(str(path))
    assert caught.value.FileName == str(path)
    assert bridge.loaded_assemblies() == []


def test_a_malformed_installation_assembly_is_a_bad_image(make_installation):
    installation = make_installation(malformed_assemblies=["Trelvox.SDK.dll"])
    with pytest.raises(System_impl.BadImageFormatException, match="Could not load file or assembly"):
        clr.AddReference(str(installation.assemblies["Trelvox.SDK"]))


@pytest.mark.parametrize("name", ["NoSuch.Assembly", "/nonexistent/Trelvox.SDK.dll", "Trelvox.SDK"])
def test_an_assembly_that_cannot_be_found_is_file_not_found(tmp_path, name):
    with pytest.raises(FileNotFoundException, match="Could not load file or assembly '%s'" % name) as caught:
        clr.AddReference(name)
    assert caught.value.FileName == name


@pytest.mark.parametrize("error", [FileNotFoundException, System_impl.BadImageFormatException])
def test_load_errors_are_dotnet_exceptions_catchable_as_python_ones(error):
    assert issubclass(error, System_impl.Exception)
    assert issubclass(error, builtins.Exception)
    assert error("boom").Message == str(error("boom")) == "boom"


def test_add_reference_rejects_non_strings():
    with pytest.raises(TypeError):
        clr.AddReference(None)
