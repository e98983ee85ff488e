import enum
import json

import pytest

from trelvox_standin import bridge
from trelvox_standin.testing import load_assemblies


@pytest.fixture
def SDK(installation):
    load_assemblies(installation, "Trelvox.SDK")
    import Trelvox.SDK
    return Trelvox.SDK


@pytest.fixture
def export(SDK):
    """The inspector's description of a target, parsed."""
    return lambda target: json.loads(SDK.TrelvoxClassInspector.ExportObjectToJson(target, False))


class Colour(enum.Enum):
    Red = 1


class Opaque:
    pass


class Sample:
    Limit = 3

    def __init__(self):
        self.label = "pipe"
        self.colour = Colour.Red
        self.parts = (1, Opaque())
        self._hidden = "secret"

    @property
    def Length(self) -> float:
        return 2.5

    def Move(self, dx, dy=0):
        pass

    @staticmethod
    def Create(name):
        return Sample()

    @classmethod
    def Default(cls):
        return cls()

    def _private(self):
        pass

    class Nested:
        pass


def by_name(entries):
    return {entry.pop("Name"): entry for entry in entries}


def test_an_instance_shows_its_property_values_and_methods(export):
    described = export(Sample())
    assert described["Type"].endswith("Sample") and described["IsClass"] is False
    assert by_name(described["Properties"]) == {
        "Limit": {"Type": "System.Int32", "Value": 3},
        "Length": {"Type": "System.Double", "Value": 2.5},
        "colour": {"Type": Colour.__module__ + ".Colour", "Value": "Red"},
        "label": {"Type": "System.String", "Value": "pipe"},
        "parts": {"Type": "System.Object[]", "Value": [1, Opaque.__module__ + ".Opaque"]},
    }
    assert by_name(described["Methods"]) == {
        "Create": {"Parameters": ["name"], "Static": True},
        "Default": {"Parameters": [], "Static": True},
        "Move": {"Parameters": ["dx", "dy"], "Static": False},
    }


def test_a_class_shows_its_property_types(export):
    described = export(Sample)
    assert described["IsClass"] is True
    # Fields set by the constructor belong to instances only.
    assert by_name(described["Properties"]) == {
        "Limit": {"Type": "System.Int32"},
        "Length": {"Type": "System.Double"},
    }
    assert [m["Name"] for m in described["Methods"]] == ["Create", "Default", "Move"]


def test_stand_in_types_have_their_dotnet_names(SDK, export, installation):
    load_assemblies(installation, "Trelvox.Quendra.Core")
    from Trelvox.Quendra.Core import CommandController
    controller = CommandController()
    controller.SetApplication(SDK.TrelvoxApplication())
    described = export(controller)
    assert described["Type"] == "Trelvox.Quendra.Core.CommandController"
    assert by_name(described["Properties"])["Application"] == {
        "Type": "Trelvox.SDK.TrelvoxApplication", "Value": "Trelvox.SDK.TrelvoxApplication"}
    assert by_name(export(SDK.TrelvoxClassInspector)["Methods"]) == {
        "ExportObjectToJson": {"Parameters": ["instance", "indent"], "Static": True},
        "FindNamespaceAndAssemblyFromClassName": {"Parameters": ["directory", "className"],
                                                  "Static": True},
    }


@pytest.mark.parametrize("indent, layout", [
    (True, dict(indent=2)),
    (1, dict(indent=2)),
    (False, dict(separators=(",", ":"))),
    (None, dict(separators=(",", ":"))),
])
def test_indent_chooses_the_layout(SDK, indent, layout):
    text = SDK.TrelvoxClassInspector.ExportObjectToJson(Sample(), indent)
    assert text == json.dumps(json.loads(text), **layout)


def test_nothing_to_describe_is_an_argument_error(SDK):
    from System import ArgumentNullException
    with pytest.raises(ArgumentNullException):
        SDK.TrelvoxClassInspector.ExportObjectToJson(None, True)


@pytest.fixture
def find(SDK):
    return SDK.TrelvoxClassInspector.FindNamespaceAndAssemblyFromClassName


@pytest.mark.parametrize("className, expected", [
    ("TrelvoxApplication", ("Trelvox.SDK", "Trelvox.SDK")),
    ("CommandController", ("Trelvox.Quendra.Core", "Trelvox.Quendra.Core")),
    ("Point", ("System.Windows", "Trelvox.Quendra.Project")),
    ("ArgumentNullException", None),  # imported by Trelvox.SDK, defined in System
    ("commands", None),  # a module of the namespace, not a class
    ("trelvoxapplication", None),
    ("", None),
])
def test_classes_are_found_by_exact_name(find, installation, className, expected):
    found = find(str(installation.extensions_dir), className)
    assert (found if found is None else (found.Item1, found.Item2)) == expected


def test_only_the_assemblies_of_the_folder_count(find, make_installation):
    installation = make_installation(omit_assemblies=["Trelvox.Quendra.Core"],
                                     malformed_assemblies=["Trelvox.Quendra.Project"])
    folder = str(installation.extensions_dir)
    assert find(folder, "CommandController") is None
    assert find(folder, "Point") is None  # the unreadable file is passed over
    assert find(folder, "TrelvoxApplication") is not None


def test_a_namespace_without_implementation_defines_nothing(find, tmp_path):
    bridge.write_assembly_file(str(tmp_path / "Acme.dll"), "Acme", ["Acme.Tools"])
    bridge.write_assembly_file(str(tmp_path / "Other.dll"), "Other.Assembly", ["Trelvox.SDK"])
    found = find(str(tmp_path), "TrelvoxApplication")
    assert (found.Item1, found.Item2) == ("Trelvox.SDK", "Other.Assembly")
    assert find(str(tmp_path), "Tools") is None


def test_the_result_is_a_pair_read_by_name(find, installation):
    from System import Tuple
    found = find(str(installation.extensions_dir), "TrelvoxApplication")
    assert found == Tuple("Trelvox.SDK", "Trelvox.SDK") and found != None  # noqa: E711
    assert str(found) == "(Trelvox.SDK, Trelvox.SDK)"
    with pytest.raises(TypeError):
        iter(found)


def test_a_folder_that_is_not_there_is_a_dotnet_error(find, tmp_path):
    from System import Exception as DotNetException
    from System.IO import DirectoryNotFoundException, IOException
    with pytest.raises(DirectoryNotFoundException, match="missing") as caught:
        find(str(tmp_path / "missing"), "TrelvoxApplication")
    assert isinstance(caught.value, DotNetException) and isinstance(caught.value, Exception)
    (tmp_path / "file").write_text("")
    with pytest.raises(IOException):
        find(str(tmp_path / "file"), "TrelvoxApplication")


def test_null_arguments_are_rejected(find, installation):
    from System import ArgumentNullException
    with pytest.raises(ArgumentNullException):
        find(None, "TrelvoxApplication")
    with pytest.raises(ArgumentNullException):
        find(str(installation.extensions_dir), None)
