"""Project folders and projects: what lands on disk, what the suite is asked
to do, and the removal with its change of working directory."""
import os
import shutil
from decimal import Decimal
from fractions import Fraction

import pytest

from harness.lanes import needs_standin
from trelvox_computer import trelvox_core as core
from trelvox_standin.System import Windows
from trelvox_standin.Trelvox.Quendra import Project
from trelvox_standin.Trelvox.SDK import TrelvoxModule

SETUP_ERROR = (
    "Invalid setup! Please call 'from trelvox_computer import setup_trelvox_computer' "
    "and set up with Quendra installation directory."
)
ViewModel = Project.ProjectViewModel  # the stand-in's own, whatever a fixture patches in
Point = Windows.Point


def studies_in(project_file):
    """(name, module, (X, Y)) of each study, as the suite reads the file."""
    view = ViewModel(None)
    view.LoadFromFile(str(project_file))
    return [(s.Name, s.Module, (s.Position.X, s.Position.Y)) for s in view.Studies]


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root)
                  for d, _, names in os.walk(root) for f in names)


@pytest.fixture
def work(tmp_path):
    """An empty folder beside the installation."""
    (tmp_path / "work").mkdir()
    return tmp_path / "work"


# --- addProjectFolder ----------------------------------------------------

@pytest.mark.parametrize("folder_name, relative_result", [
    ("Projects", "Projects"),
    ("Data/Projects", "Data/Projects"),
    # joined as given, not normalised
    ("Data//Projects/./Plant", "Data//Projects/./Plant"),
])
def test_add_project_folder_makes_every_level_once(ready, work, folder_name, relative_result):
    expected = str(work) + "/" + relative_result
    assert core.addProjectFolder(str(work), folder_name) == expected
    assert os.path.isdir(expected)
    assert core.addProjectFolder(str(work), folder_name) == ""


def test_an_absolute_folder_name_replaces_the_directory(ready, work):
    target = str(work / "elsewhere")
    assert core.addProjectFolder("/no/such/base", target) == target
    assert os.path.isdir(target) and not os.path.exists("/no/such/base")


# --- a taken path --------------------------------------------------------

CREATORS = {
    "addProjectFolder": lambda d, n: core.addProjectFolder(d, n),
    "addProject": lambda d, n: core.addProject(d, n, "S", 1920, 1080, TrelvoxModule.Quendra),
    "addPipingProject": lambda d, n: core.addPipingProject(d, n, "S", 1920, 1080),
    "addStructureProject": lambda d, n: core.addStructureProject(d, n, "S", 1920, 1080),
}


@pytest.mark.parametrize("taken_by", ["directory", "file"])
@pytest.mark.parametrize("creator", CREATORS)
def test_a_taken_path_gives_empty_string_and_changes_nothing(ready, work, project_calls,
                                                             creator, taken_by):
    taken = work / "Plant"
    if taken_by == "file":
        taken.write_text("mine")
    else:
        taken.mkdir()
    assert CREATORS[creator](str(work), "Plant") == ""
    assert project_calls == []
    assert files_under(work) == (["Plant"] if taken_by == "file" else [])
    if taken_by == "file":
        assert taken.read_text() == "mine"


# --- projects ------------------------------------------------------------

@pytest.mark.parametrize("creator, kind, project_name, project_file", [
    ("addPipingProject", TrelvoxModule.Quendra, "Plant", "Plant/Plant.project"),
    ("addStructureProject", TrelvoxModule.Zorvane, "Plant.old", "Plant.old/Plant.project"),
    ("addPipingProject", TrelvoxModule.Quendra, "Sites/North/Plant", "Sites/North/Plant/Plant.project"),
    ("addStructureProject", TrelvoxModule.Zorvane, "Tower/", "Tower/.project"),
])
def test_a_new_project_holds_its_first_study(ready, work, creator, kind, project_name,
                                             project_file):
    result = getattr(core, creator)(str(work), project_name, "Base", 1920, 1080)
    assert result == os.path.join(str(work), project_name)
    assert files_under(work) == [project_file]
    assert studies_in(work / project_file) == [("Base", kind, (810.0, 340.0))]


def test_a_project_is_made_by_one_create_call(ready, work, project_calls):
    result = core.addStructureProject(str(work), "Plant", "Frame", 1921, 1080)
    assert project_calls == [
        ("ProjectViewModel", (None,)),
        ("CreateNewProject", (result, Point(810.5, 340.0), "", "Frame", TrelvoxModule.Zorvane)),
    ]


@pytest.mark.parametrize("creator, kind", [("addPipingProject", "Quendra"),
                                           ("addStructureProject", "Zorvane")])
def test_creators_hand_over_to_add_project_looked_up_now(ready, monkeypatch, creator, kind):
    from Trelvox.SDK import TrelvoxModule as Net
    seen = []
    monkeypatch.setattr(core, "addProject", lambda *args: seen.append(args) or "from script")
    assert getattr(core, creator)("dir", "name", "study", 1, 2) == "from script"
    assert seen == [("dir", "name", "study", 1, 2, getattr(Net, kind))]


def test_add_project_passes_module_on_and_keeps_the_directory_when_refused(ready, work,
                                                                             project_calls):
    selector = object()
    with pytest.raises(TypeError):  # the bridge finds no overload that takes it
        core.addProject(str(work), "Plant", "S", 1920, 1080, selector)
    assert project_calls[-1][1][-1] is selector
    assert os.path.isdir(work / "Plant") and files_under(work) == []


def test_add_project_before_setup_makes_the_directory_then_fails(work):
    with pytest.raises(OSError) as info:
        core.addProject(str(work), "Plant", "S", 1920, 1080, None)
    assert str(info.value) == SETUP_ERROR
    assert os.path.isdir(work / "Plant") and core._dlls_ == []


# --- the study position ---------------------------------------------------

@pytest.fixture
def positions(monkeypatch):
    """The raw coordinates each System.Windows.Point is built from."""
    needs_standin("replaces the stand-in's System.Windows.Point")
    made = []

    class RecordingPoint(Point):
        def __init__(self, x, y):
            made.append((x, y))
            super().__init__(x, y)

    monkeypatch.setattr(Windows, "Point", RecordingPoint)
    return made


@pytest.mark.parametrize("width, height, x, y", [
    (1920, 1080, 810.0, 340.0),
    (1921, 1081, 810.5, 340.5),
    (200, 300, -50.0, -50.0),
    (1920.5, True, 810.25, -199.5),
    (Fraction(1921), Fraction(1080), Fraction(1621, 2), Fraction(340)),
    (Decimal("1921"), Decimal("1080.4"), Decimal("810.5"), Decimal("340.2")),
])
def test_position_is_true_division_on_the_given_numbers(ready, work, positions,
                                                         width, height, x, y):
    core.addPipingProject(str(work), "Plant", "S", width, height)
    assert positions == [(x, y)]
    assert [type(v) for v in positions[0]] == [type(x), type(y)]


def test_position_subtracts_and_halves_x_then_y(ready, work, positions):
    steps = []

    class Traced:
        def __init__(self, name):
            self.name = name

        def __sub__(self, other):
            steps.append(f"{self.name} - {other!r}")
            return Traced(f"({self.name} - {other!r})")

        def __truediv__(self, other):
            steps.append(f"{self.name} / {other!r}")
            return 0.0

    core.addPipingProject(str(work), "Plant", "S", Traced("w"), Traced("h"))
    assert steps == ["w - 300", "(w - 300) / 2", "h - 400", "(h - 400) / 2"]


def test_a_screen_size_that_is_no_number_leaves_an_empty_project_directory(ready, work,
                                                                            project_calls):
    with pytest.raises(TypeError):
        core.addPipingProject(str(work), "Plant", "S", "1920", 1080)
    assert project_calls == [("ProjectViewModel", (None,))]
    assert os.path.isdir(work / "Plant") and files_under(work) == []


# --- removal -------------------------------------------------------------

REMOVERS = ["removeProjectFolder", "removeProject"]


@pytest.fixture
def tree(work):
    """tmp/Projects/P1 with a study folder and a file in it."""
    (work / "Projects" / "P1" / "Base").mkdir(parents=True)
    (work / "Projects" / "P1" / "P1.project").write_text("{}")
    return work / "Projects" / "P1"


@pytest.mark.parametrize("remover", REMOVERS)
def test_remove_deletes_the_tree_and_moves_to_its_parent(ready, tree, remover):
    assert getattr(core, remover)(str(tree)) is None
    assert not os.path.exists(tree)
    assert os.getcwd() == str(tree.parent)


@pytest.mark.parametrize("remover", REMOVERS)
@pytest.mark.parametrize("target", ["missing", "file"])
def test_remove_leaves_anything_but_a_directory_alone(ready, work, remover, target):
    path = work / "P1"
    if target == "file":
        path.write_text("kept")
    cwd = os.getcwd()
    assert getattr(core, remover)(str(path)) is None
    assert os.getcwd() == cwd
    assert os.path.exists(path) == (target == "file")


@pytest.mark.parametrize("remover", REMOVERS)
def test_a_trailing_separator_moves_into_the_folder_itself(ready, tree, monkeypatch, remover):
    moves = []
    chdir = os.chdir
    monkeypatch.setattr(os, "chdir", lambda path: moves.append(path) or chdir(path))
    assert getattr(core, remover)(str(tree) + "/") is None
    assert moves == [str(tree)]


class Interrupt(BaseException):
    pass


@pytest.mark.parametrize("remover", REMOVERS)
@pytest.mark.parametrize("failing, moved", [("chdir", False), ("rmtree", True)])
def test_remove_drops_failures_of_the_exception_family(ready, tree, monkeypatch, remover,
                                                       failing, moved):
    def fail(*args):
        raise PermissionError(13, "Access is denied")
    monkeypatch.setattr({"chdir": os, "rmtree": shutil}[failing], failing, fail)
    cwd = os.getcwd()
    assert getattr(core, remover)(str(tree)) is None
    assert os.path.isdir(tree)
    assert os.getcwd() == (str(tree.parent) if moved else cwd)


@pytest.mark.parametrize("remover", REMOVERS)
def test_remove_lets_other_base_exceptions_through(ready, tree, monkeypatch, remover):
    def interrupted(path):
        raise Interrupt()
    monkeypatch.setattr(shutil, "rmtree", interrupted)
    with pytest.raises(Interrupt):
        getattr(core, remover)(str(tree))


class Fspath:
    """A path-like object that hands over its text as given."""

    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


# A path in each of the forms a remove function takes.
FORMS = {"str": str, "bytes": os.fsencode, "PathLike": Fspath}


@pytest.mark.parametrize("remover", REMOVERS)
@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("path", [
    ".", "./", "..", "..//", "Base/.", "Base/..", "Base/../", "Base/./", "../P1/..",
    "{tree}/.", "{tree}/..", "{tree}/..//", "{tree}/Base/../.",
])
def test_a_dot_or_dot_dot_path_removes_nothing(ready, work, tree, remover, form, path):
    # From inside the project folder, as a script in it would call.
    os.chdir(tree)
    before = files_under(work)
    assert getattr(core, remover)(FORMS[form](path.format(tree=tree))) is None
    assert files_under(work) == before and os.path.isdir(tree / "Base")
    assert os.getcwd() == str(tree)


@pytest.mark.parametrize("remover", REMOVERS)
@pytest.mark.parametrize("root", ["/", "//", b"/", Fspath("///")])
def test_a_root_path_removes_nothing(ready, work, monkeypatch, remover, root):
    # Recorded, never run: a fault here must not reach the disk.
    calls = []
    monkeypatch.setattr(os, "chdir", lambda path: calls.append(("chdir", path)))
    monkeypatch.setattr(shutil, "rmtree", lambda path: calls.append(("rmtree", path)))
    assert getattr(core, remover)(root) is None
    assert calls == []


@pytest.mark.parametrize("remover", REMOVERS)
@pytest.mark.parametrize("start, relative", [("", "Projects/P1"), ("Projects", "P1")])
def test_a_relative_path_removes_the_tree_it_names(ready, tree, remover, start, relative):
    # The same relative path seen from the parent names another tree, which
    # must survive.
    elsewhere = tree.parent / relative
    if elsewhere != tree:
        elsewhere.mkdir(parents=True)
    os.chdir(tree.parent.parent / start)
    assert getattr(core, remover)(relative) is None
    assert not os.path.exists(tree)
    assert elsewhere == tree or os.path.isdir(elsewhere)
    assert os.getcwd() == str(tree.parent)
