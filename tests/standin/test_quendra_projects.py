import builtins
import os
import pathlib

import pytest

from trelvox_standin.testing import load_assemblies


@pytest.fixture
def Project(installation):
    load_assemblies(installation, "Trelvox.SDK", "Trelvox.Quendra.Project")
    import Trelvox.Quendra.Project
    return Trelvox.Quendra.Project


@pytest.fixture
def Q():
    from Trelvox.SDK import TrelvoxModule
    return TrelvoxModule.Quendra


@pytest.fixture
def Z():
    from Trelvox.SDK import TrelvoxModule
    return TrelvoxModule.Zorvane


def point(x, y):
    from System.Windows import Point
    return Point(x, y)


@pytest.fixture
def plant(Project, Q, tmp_path):
    """A view model on a new project "Plant" whose one study is "Base"."""
    (tmp_path / "Plant").mkdir()
    view = Project.ProjectViewModel(None)
    view.CreateNewProject(str(tmp_path / "Plant"), point(810, 340), "", "Base", Q)
    return view


def on_disk(Project, path):
    view = Project.ProjectViewModel(None)
    view.LoadFromFile(str(path))
    return [(s.Name, str(s.Module), (s.Position.X, s.Position.Y)) for s in view.Studies]


@pytest.mark.parametrize("directory, project_file", [
    ("Plant", "Plant/Plant.project"),
    ("Plant.old", "Plant.old/Plant.project"),
    ("Tower/", "Tower/.project"),
])
def test_a_new_project_file_is_named_after_its_directory(Project, Z, tmp_path, directory,
                                                          project_file):
    (tmp_path / directory).mkdir()
    view = Project.ProjectViewModel(None)
    view.CreateNewProject(os.path.join(str(tmp_path), directory), point(-5, 2.5), "", "Frame", Z)
    assert view.ProjectFile == os.path.join(str(tmp_path), directory, os.path.basename(project_file))
    assert sorted(os.listdir(tmp_path / directory)) == [os.path.basename(project_file)]
    assert on_disk(Project, tmp_path / project_file) == [("Frame", "Zorvane", (-5.0, 2.5))]
    assert view.GetCurrentStudyName() == "Frame"


def test_every_study_change_is_on_disk_at_once(Project, Q, Z, plant):
    path = plant.ProjectFile
    plant.AddEmptyStudy(point(1, 2), Z, "Frame")
    assert on_disk(Project, path) == [("Base", "Quendra", (810.0, 340.0)),
                                      ("Frame", "Zorvane", (1.0, 2.0))]
    assert plant.GetStudy("Frame").Module is Z and plant.GetStudy("frame") is None

    plant.SetCurrentStudy("Base")
    plant.DuplicateCurrentStudy()
    assert plant.GetCurrentStudyName() == "Base - Copy"
    assert [s[0] for s in on_disk(Project, path)] == ["Base", "Base - Copy", "Frame"]

    plant.RenameCurrentStudy("Pumps")
    assert plant.GetCurrentStudyName() == "Pumps" and plant.GetStudy("Base - Copy") is None
    assert on_disk(Project, path)[1] == ("Pumps", "Quendra", (810.0, 340.0))

    plant.SetCurrentStudy("Base")
    plant.DeleteCurrentStudy()
    assert plant.GetStudy("Base") is None and plant.GetCurrentStudyName() == "Pumps"
    assert [s[0] for s in on_disk(Project, path)] == ["Pumps", "Frame"]


def test_copies_take_the_first_free_copy_name(plant):
    names = []
    for _ in range(3):
        plant.SetCurrentStudy("Base")
        plant.DuplicateCurrentStudy()
        names.append(plant.GetCurrentStudyName())
    assert names == ["Base - Copy", "Base - Copy (2)", "Base - Copy (3)"]
    assert [s.Name for s in plant.Studies] == ["Base", "Base - Copy (3)", "Base - Copy (2)",
                                               "Base - Copy"]


@pytest.mark.parametrize("name", ["", "   ", None, 5, "Frame"])
def test_a_name_the_product_does_not_accept_is_ignored_on_rename(Project, Z, plant, name):
    plant.AddEmptyStudy(point(0, 0), Z, "Frame")
    plant.SetCurrentStudy("Base")
    before = pathlib.Path(plant.ProjectFile).read_bytes()
    plant.RenameCurrentStudy(name)
    assert plant.GetCurrentStudyName() == "Base"
    assert pathlib.Path(plant.ProjectFile).read_bytes() == before


REFUSALS = [
    ("delete the last study", lambda v, Q: v.DeleteCurrentStudy(), "InvalidOperationException"),
    ("unknown current study", lambda v, Q: v.SetCurrentStudy("Nowhere"), "ArgumentException"),
    ("taken name", lambda v, Q: v.AddEmptyStudy(point(0, 0), Q, "Base"), "ArgumentException"),
    ("blank name", lambda v, Q: v.AddEmptyStudy(point(0, 0), Q, " "), "ArgumentException"),
    ("null name", lambda v, Q: v.AddEmptyStudy(point(0, 0), Q, None), "ArgumentNullException"),
    # The bridge converts no int to the enumeration: no overload matches.
    ("no module", lambda v, Q: v.AddEmptyStudy(point(0, 0), 0, "S"), "TypeError"),
    ("no point", lambda v, Q: v.AddEmptyStudy((0, 0), Q, "S"), "ArgumentException"),
    ("project file taken", lambda v, Q: v.CreateNewProject(
        os.path.dirname(v.ProjectFile), point(0, 0), "", "S", Q), "IOException"),
    ("no directory", lambda v, Q: v.CreateNewProject(
        v.ProjectFile + ".d", point(0, 0), "", "S", Q), "DirectoryNotFoundException"),
]


@pytest.mark.parametrize("case, call, exception", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_raise_dotnet_exceptions_and_change_nothing(Project, Q, plant, case, call,
                                                             exception):
    import System
    import System.IO
    before = pathlib.Path(plant.ProjectFile).read_bytes()
    error = (getattr(builtins, exception, None) or getattr(System, exception, None)
             or getattr(System.IO, exception))
    assert issubclass(error, builtins.Exception)
    with pytest.raises(error):
        call(plant, Q)
    assert pathlib.Path(plant.ProjectFile).read_bytes() == before
    assert [s.Name for s in plant.Studies] == ["Base"]


@pytest.mark.parametrize("member, args", [
    ("GetStudy", ("Base",)), ("GetCurrentStudyName", ()), ("DeleteCurrentStudy", ()),
])
def test_study_calls_need_an_open_project(Project, member, args):
    from System import InvalidOperationException
    with pytest.raises(InvalidOperationException):
        getattr(Project.ProjectViewModel(None), member)(*args)


@pytest.mark.parametrize("content, error", [
    (None, "FileNotFoundException"),
    ("not json", "FormatException"),
    ('{"format": "trelvox-standin-assembly", "formatVersion": 1}', "FormatException"),
    ('{"format": "trelvox-standin-project", "formatVersion": 1, "studies": []}',
     "FormatException"),
    ('{"format": "trelvox-standin-project", "formatVersion": 1, "studies": ['
     '{"name": "A", "module": "Quendra", "position": [0, 0]},'
     '{"name": "A", "module": "Zorvane", "position": [0, 0]}]}', "FormatException"),
    ('{"format": "trelvox-standin-project", "formatVersion": 1, "studies": ['
     '{"name": "A", "module": "All", "position": [0, 0]}]}', "FormatException"),
])
def test_a_file_that_is_no_project_is_refused(Project, tmp_path, content, error):
    import System
    import System.IO
    path = tmp_path / "Plant.project"
    if content is not None:
        path.write_text(content)
    view = Project.ProjectViewModel(None)
    with pytest.raises(getattr(System, error, None) or getattr(System.IO, error)):
        view.LoadFromFile(str(path))
    assert view.ProjectFile is None


@pytest.mark.parametrize("change", [
    lambda v, Z: v.AddEmptyStudy(point(0, 0), Z, "Extra"),
    lambda v, Z: v.DeleteCurrentStudy(),
    lambda v, Z: v.DuplicateCurrentStudy(),
    lambda v, Z: v.RenameCurrentStudy("Renamed"),
])
def test_a_failed_write_leaves_file_and_view_model_as_they_were(Project, Z, plant, monkeypatch,
                                                                change):
    plant.AddEmptyStudy(point(0, 0), Z, "Frame")
    plant.SetCurrentStudy("Frame")
    before = pathlib.Path(plant.ProjectFile).read_bytes()

    def full_disk(source, target):
        raise OSError(28, "No space left on device")
    monkeypatch.setattr(os, "replace", full_disk)
    with pytest.raises(OSError):
        change(plant, Z)
    assert pathlib.Path(plant.ProjectFile).read_bytes() == before
    assert [s.Name for s in plant.Studies] == ["Base", "Frame"]
    assert plant.GetCurrentStudyName() == "Frame"
    assert os.listdir(os.path.dirname(plant.ProjectFile)) == ["Plant.project"]
