"""Solver paths and data directories out of the settings documents."""
import pytest

from trelvox_computer import trelvox_core as core


def family(name, *subfamilies):
    return {"Name": name, "SubFamilies": list(subfamilies)}


def sub(name, **settings):
    return {"Name": name, "Settings": [{"Name": k.replace("_", " "), "Value": v}
                                       for k, v in settings.items()]}


def doc(*families):
    return {"Families": list(families)}


ASTER = "WINDOWS_SOLVER_PATH"
PS = "SOLVER_PATH"

CASES = [
    ("both", doc(family("ASTER", sub("PATH", **{ASTER: "a"})),
                 family("PIPESTRESS", sub("PATH", **{PS: "p"}))), ("a", "p")),
    ("last match wins", doc(family("ASTER", sub("PATH", **{ASTER: "a1"})),
                            family("ASTER", sub("PATH", **{ASTER: "a2"}))), ("a2", None)),
    ("empty becomes None", doc(family("ASTER", sub("PATH", **{ASTER: ""}))), (None, None)),
    ("names are exact", doc(family("aster", sub("PATH", **{ASTER: "a"})),
                            family("PIPESTRESS", sub("path", **{PS: "p"})),
                            family("PIPESTRESS", sub("PATH", SOLVER_PATH_="x"))), (None, None)),
    ("setting names differ by family", doc(family("ASTER", sub("PATH", **{PS: "p"})),
                                           family("PIPESTRESS", sub("PATH", **{ASTER: "a"}))),
     (None, None)),
    ("other families need no sub-families", doc({"Name": "QUENDRA"},
                                                family("PIPESTRESS", sub("PATH", **{PS: "p"}))),
     (None, "p")),
    ("values are not converted", doc(family("PIPESTRESS", sub("PATH", **{PS: 7}))), (None, 7)),
]


@pytest.mark.parametrize("document, expected", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_find_solver_paths(document, expected):
    assert core.FindSolverPaths(document) == expected


@pytest.mark.parametrize("document, error", [
    ({}, KeyError),
    (doc(family("ASTER", sub("PATH", **{ASTER: "a"})), {"Name": "ASTER"}), KeyError),
    (doc({"Name": "PIPESTRESS"}), KeyError),
    (doc({"SubFamilies": []}), KeyError),
    (doc(family("ASTER", {"Name": "PATH"})), KeyError),
    (doc(family("ASTER", sub("PATH"), {"Settings": []})), KeyError),
    (doc(family("ASTER", {"Name": "PATH", "Settings": [{"Name": "WINDOWS SOLVER PATH"}]})), KeyError),
    (doc(5), TypeError),
    ({"Families": None}, TypeError),
])
def test_find_solver_paths_errors(document, error):
    with pytest.raises(error):
        core.FindSolverPaths(document)


class Recording(dict):
    def __init__(self, *args):
        super().__init__(*args)
        self.keys_read = []

    def __getitem__(self, key):
        self.keys_read.append(key)
        return super().__getitem__(key)


def test_every_entry_visited_and_families_read_twice():
    settings = Recording(doc(family("ASTER", sub("PATH", **{ASTER: "a"})),
                             family("OTHER", sub("PATH"))))
    sentinel = object()
    settings["Families"][0]["SubFamilies"][0]["Settings"][0]["Value"] = sentinel
    settings.keys_read.clear()
    aster, pipestress = core.FindSolverPaths(settings)
    assert aster is sentinel and pipestress is None
    assert settings.keys_read == ["Families", "Families"]


def test_find_data_project_paths():
    values = Recording({"CurrentDatasDirectory": "", "CurrentProjectsDirectory": "/p", "x": 1})
    assert core.FindDataProjectPaths(values) == ("", "/p")
    assert values.keys_read == ["CurrentDatasDirectory", "CurrentProjectsDirectory"]
    with pytest.raises(KeyError, match="CurrentProjectsDirectory"):
        core.FindDataProjectPaths({"CurrentDatasDirectory": "d"})
