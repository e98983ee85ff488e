"""Shared fixtures: every test starts from the module's import-time state and
a stand-in platform with nothing loaded, as in a new process.

The same tests run on two bridges: our Python stand-in `clr` (PyPy and
CPython lanes) and the real one, pythonnet on Mono (the .NET lane, whose
installations hold the suite's stand-in assemblies compiled from C#). There
assemblies stay loaded for the life of the process, as they would for a
script. A test that relies on the Python stand-in's hooks (patching its
classes, recording its calls) is marked `standin_only`, or asks for one of
the recording fixtures below, and is skipped on the .NET lane."""
import os
import tempfile

from trelvox_standin import lane

lane.prepare()  # before anything imports clr: the module does at import

import pytest  # noqa: E402
from hypothesis import settings  # noqa: E402

from harness.lanes import needs_standin  # noqa: E402
from harness.state import reset_module  # noqa: E402
from trelvox_computer import trelvox_core as core  # noqa: E402
from trelvox_standin import testing  # noqa: E402

REAL_BRIDGE = lane.REAL_BRIDGE

# No example database (nothing written into the tree) and the same examples
# on every run.
settings.register_profile("trelvox", database=None, derandomize=True)
settings.load_profile("trelvox")


def _dispose_left_solution():
    """A test that ends with a solution in hand has its results file closed
    here, as a script's disposeSolution() would."""
    solution = vars(core).get("_Solution_")
    try:
        solution.Dispose()
    except Exception:
        pass


def pytest_collection_modifyitems(config, items):
    if not REAL_BRIDGE:
        return
    for item in items:
        marker = item.get_closest_marker("standin_only")
        if marker is not None:
            reason = marker.args[0] if marker.args else "needs the Python stand-in's hooks"
            item.add_marker(pytest.mark.skip(reason="on the real bridge: " + reason))


@pytest.fixture(autouse=True)
def fresh_state():
    cwd = os.getcwd()
    reset_module()
    with testing.fresh_bridge():
        yield
        _dispose_left_solution()
    reset_module()
    os.chdir(cwd)


@pytest.fixture
def private_temp(tmp_path, monkeypatch):
    """The system temporary directory, for this test only."""
    temp = tmp_path / "tmp"
    temp.mkdir()
    monkeypatch.setattr(tempfile, "tempdir", str(temp))
    return temp


@pytest.fixture
def loads(monkeypatch):
    """The names given to load_dll from now on, in order; the loads still happen."""
    seen = []
    original = core.load_dll

    def recorder(dllname):
        seen.append(dllname)
        return original(dllname)

    monkeypatch.setattr(core, "load_dll", recorder)
    return seen


@pytest.fixture
def make_installation(tmp_path, monkeypatch):
    """make_installation(**options): a stand-in installation under tmp_path,
    with assemblies compiled from C# on the real bridge."""
    if not REAL_BRIDGE:
        return lambda **options: testing.make_installation(tmp_path / "trelvox", **options)

    def make(**options):
        made = testing.make_installation(tmp_path / "trelvox", dotnet=True, **options)
        # The assemblies stay loaded from the first test's installation: the
        # suite's side is told which one is this test's.
        monkeypatch.setenv("TRELVOX_STANDIN_INSTALLATION", str(made.install_dir))
        return made
    return make


@pytest.fixture
def installation(make_installation):
    return make_installation()


def point_module_at(installation):
    """Let the module find this installation's settings files."""
    core._settingsPath_ = str(installation.settings_file)
    core._dataSourcesPath_ = str(installation.data_sources_file)


@pytest.fixture
def point_at():
    """point_at(installation): the module reads that installation's settings files."""
    return point_module_at


@pytest.fixture
def ready(installation, capsys):
    """The module set up against a complete installation (load lines discarded)."""
    point_module_at(installation)
    assert core.setup_trelvox_computer(str(installation.install_dir),
                                       core.TrelvoxModule.Quendra) is True
    capsys.readouterr()
    return core


PROJECT_VIEW_MODEL_MEMBERS = (
    "CreateNewProject", "LoadFromFile", "GetStudy", "AddEmptyStudy", "SetCurrentStudy",
    "DeleteCurrentStudy", "DuplicateCurrentStudy", "GetCurrentStudyName", "RenameCurrentStudy",
)


@pytest.fixture
def project_calls(monkeypatch):
    """The calls made to the suite's ProjectViewModel, in order, as (member,
    args); construction shows as ("ProjectViewModel", args). Every call still
    reaches the stand-in, so projects change on disk as they would without."""
    needs_standin("records the calls made to the stand-in's ProjectViewModel")
    from trelvox_standin.Trelvox.Quendra import Project

    calls = []
    real = Project.ProjectViewModel

    def recorded(member):
        method = getattr(real, member)

        def record(self, *args):
            calls.append((member, args))
            return method(self, *args)
        return record

    def __init__(self, *args):
        calls.append(("ProjectViewModel", args))
        real.__init__(self, *args)

    members = {member: recorded(member) for member in PROJECT_VIEW_MODEL_MEMBERS}
    recorder = type("ProjectViewModel", (real,), dict(members, __init__=__init__))
    monkeypatch.setattr(Project, "ProjectViewModel", recorder)
    return calls
