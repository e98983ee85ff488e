"""Studies: the project file a project directory names, the calls made on a
freshly loaded view model, and what the project holds afterwards."""
import os

import pytest

from trelvox_computer import trelvox_core as core
from trelvox_standin.System import FormatException, InvalidOperationException
from trelvox_standin.System.Windows import Point
from trelvox_standin.Trelvox.Quendra import Project
from trelvox_standin.Trelvox.SDK import TrelvoxModule

Q, Z = TrelvoxModule.Quendra, TrelvoxModule.Zorvane
ViewModel = Project.ProjectViewModel  # the stand-in's own, whatever a fixture patches in


@pytest.fixture
def work(tmp_path):
    (tmp_path / "work").mkdir()
    return tmp_path / "work"


@pytest.fixture
def project(ready, work):
    """A piping project "Plant" whose one study is "Base"."""
    return core.addPipingProject(str(work), "Plant", "Base", 1920, 1080)


def studies(project_directory, file_name="Plant.project"):
    """(name, module) of each study, as the project file holds them now."""
    view = ViewModel(None)
    view.LoadFromFile(os.path.join(project_directory, file_name))
    return [(s.Name, s.Module) for s in view.Studies]


@pytest.mark.parametrize("project_name, looked_up, project_file", [
    ("Plant", "Plant", "Plant/Plant.project"),
    ("Plant.old", "Plant.old", "Plant.old/Plant.project"),
    ("Plant.v1.2", "Plant.v1.2", "Plant.v1.2/Plant.v1.project"),
    ("Tower/", "Tower/", "Tower/.project"),
    ("Tower/", "Tower", None),  # Tower/Tower.project is looked for
])
def test_the_project_file_is_named_by_the_last_component(ready, work, project_calls,
                                                         project_name, looked_up, project_file):
    core.addPipingProject(str(work), project_name, "Base", 1920, 1080)
    if project_file:
        assert os.path.isfile(work / project_file)
    del project_calls[:]
    study = core.addStructureStudy(os.path.join(str(work), looked_up), "Frame", 1920, 1080)
    if project_file is None:
        assert study is None and project_calls == []
    else:
        assert (study.Name, study.Module) == ("Frame", Z)
        assert project_calls[1] == ("LoadFromFile", (os.path.join(str(work), looked_up,
                                                                  os.path.basename(project_file)),))


MISSING_PROJECT_CALLS = {
    "addStudy": lambda d: core.addStudy(d, "S", 1920, 1080, Q),
    "addPipingStudy": lambda d: core.addPipingStudy(d, "S", 1920, 1080),
    "addStructureStudy": lambda d: core.addStructureStudy(d, "S", 1920, 1080),
    "removeStudy": lambda d: core.removeStudy(d, "S"),
    "duplicateStudy": lambda d: core.duplicateStudy(d, "S", "T"),
}


@pytest.mark.parametrize("call", MISSING_PROJECT_CALLS)
def test_without_project_file_nothing_is_asked_of_the_suite(ready, work, project_calls, call):
    # A directory holding a project file of another name is no project.
    (work / "Plant").mkdir()
    (work / "Plant" / "Other.project").write_text("{}")
    assert MISSING_PROJECT_CALLS[call](str(work / "Plant")) is None
    assert project_calls == []
    assert os.listdir(work / "Plant") == ["Other.project"]


def test_add_study_adds_once_whatever_the_kind(project, project_calls):
    study = core.addPipingStudy(project, "Pumps", 1920, 1080)
    assert (study.Name, study.Module) == ("Pumps", Q)
    project_file = os.path.join(project, "Plant.project")
    assert project_calls == [
        ("ProjectViewModel", (None,)),
        ("LoadFromFile", (project_file,)),
        ("GetStudy", ("Pumps",)),
        ("AddEmptyStudy", (Point(810.0, 340.0), Q, "Pumps")),
        ("GetStudy", ("Pumps",)),
    ]
    del project_calls[:]
    assert core.addStructureStudy(project, "Pumps", 1920, 1080) is None
    assert [member for member, _ in project_calls] == ["ProjectViewModel", "LoadFromFile",
                                                      "GetStudy"]
    assert studies(project) == [("Base", Q), ("Pumps", Q)]


@pytest.mark.parametrize("creator, kind", [("addPipingStudy", "Quendra"),
                                           ("addStructureStudy", "Zorvane")])
def test_study_creators_hand_over_to_add_study_looked_up_now(ready, monkeypatch, creator, kind):
    from Trelvox.SDK import TrelvoxModule as Net
    seen = []
    monkeypatch.setattr(core, "addStudy", lambda *args: seen.append(args) or "from script")
    assert getattr(core, creator)("dir", "name", 1, 2) == "from script"
    assert seen == [("dir", "name", 1, 2, getattr(Net, kind))]


def test_a_screen_size_that_is_no_number_adds_nothing(project):
    with pytest.raises(TypeError):
        core.addStructureStudy(project, "Frame", 1920, None)
    assert studies(project) == [("Base", Q)]


def test_add_study_before_setup_fails_in_load_dll():
    with pytest.raises(OSError, match="^Invalid setup!"):
        core.addStudy("dir", "S", 1920, 1080, Q)


def test_remove_study_deletes_it_from_the_project(project, project_calls):
    core.addStructureStudy(project, "Frame", 1920, 1080)
    del project_calls[:]
    assert core.removeStudy(project, "Base") is None
    assert project_calls[2:] == [("GetStudy", ("Base",)), ("SetCurrentStudy", ("Base",)),
                                 ("DeleteCurrentStudy", ())]
    assert studies(project) == [("Frame", Z)]


def test_removing_the_last_study_is_the_suites_call(project, project_calls):
    with pytest.raises(InvalidOperationException):
        core.removeStudy(project, "Base")
    assert [member for member, _ in project_calls[-2:]] == ["SetCurrentStudy", "DeleteCurrentStudy"]
    assert studies(project) == [("Base", Q)]


@pytest.mark.parametrize("call", [
    lambda p: core.removeStudy(p, "base"),
    lambda p: core.duplicateStudy(p, "Nowhere", "Copy"),
])
def test_an_unknown_study_changes_nothing(project, project_calls, call):
    assert call(project) is None
    assert [member for member, _ in project_calls] == ["ProjectViewModel", "LoadFromFile",
                                                      "GetStudy"]
    assert studies(project) == [("Base", Q)]


def test_duplicate_study_renames_the_copy_the_suite_made(project, project_calls):
    core.addStructureStudy(project, "Frame", 1920, 1080)
    del project_calls[:]
    assert core.duplicateStudy(project, "Frame", "Frame B") is None
    assert project_calls[2:] == [
        ("GetStudy", ("Frame",)),
        ("SetCurrentStudy", ("Frame",)),
        ("DuplicateCurrentStudy", ()),
        ("GetCurrentStudyName", ()),
        ("SetCurrentStudy", ("Frame - Copy",)),
        ("RenameCurrentStudy", ("Frame B",)),
    ]
    assert studies(project) == [("Base", Q), ("Frame", Z), ("Frame B", Z)]


def test_a_refused_copy_name_leaves_the_suites_name(project):
    assert core.duplicateStudy(project, "Base", "Base") is None
    assert core.duplicateStudy(project, "Base", "Base - Copy") is None
    assert studies(project) == [("Base", Q), ("Base - Copy (2)", Q), ("Base - Copy", Q)]


def test_duplicate_loads_the_helper_assembly_before_the_project_one(ready, work, capsys):
    assert core.duplicateStudy(str(work), "S", "T") is None
    assert core._dlls_[-2:] == ["Trelvox.Helper.dll", "Trelvox.Quendra.Project.dll"]
    assert capsys.readouterr().out == "Trelvox.Helper.dll loaded\nTrelvox.Quendra.Project.dll loaded\n"


def test_a_project_file_the_suite_cannot_read_raises_its_error(project):
    from System import FormatException
    with open(os.path.join(project, "Plant.project"), "w") as f:
        f.write("not a project")
    with pytest.raises(FormatException):
        core.duplicateStudy(project, "Base", "Copy")
