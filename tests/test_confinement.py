"""The fuzz folder's confinement: while it is active nothing outside the
folder can be written, deleted, entered or run, whether through the
module's own globals or by stand-in code using the real modules."""
import builtins
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

from harness.confine import PYPY, Confinement, ConfinementError
from trelvox_computer import trelvox_core as core


@pytest.fixture
def outside(tmp_path):
    """A folder beside the fuzz folder: a file and a small tree."""
    folder = tmp_path / "outside"
    (folder / "tree" / "deep").mkdir(parents=True)
    (folder / "file.txt").write_text("keep")
    (folder / "tree" / "deep" / "f").write_text("keep")
    return folder


@pytest.fixture
def confined(tmp_path, outside):
    with Confinement(tmp_path / "fuzz", core) as confinement:
        yield confinement


def snapshot(folder):
    return sorted((str(p.relative_to(folder)), p.read_text() if p.is_file() else None)
                  for p in folder.rglob("*"))


def symlink_escape(o):
    os.symlink(str(o), "link")
    shutil.rmtree("link/tree")


# Through the proxies that replace the module's globals.
MODULE_CALLS = {
    "os.remove": lambda o: core.os.remove(str(o / "file.txt")),
    "os.unlink, relative with ..": lambda o: core.os.unlink(os.path.relpath(str(o / "file.txt"))),
    "os.makedirs": lambda o: core.os.makedirs(str(o / "new" / "x")),
    "os.chdir": lambda o: core.os.chdir(str(o)),
    "os.listdir": lambda o: core.os.listdir(str(o)),
    "os.path.exists": lambda o: core.os.path.exists(str(o)),
    "shutil.rmtree": lambda o: core.shutil.rmtree(str(o / "tree")),
    "shutil.rmtree, bytes": lambda o: core.shutil.rmtree(os.fsencode(str(o / "tree"))),
    "shutil.rmtree, PathLike": lambda o: core.shutil.rmtree(o / "tree"),
    "shutil.copytree out": lambda o: core.shutil.copytree(".", str(o / "copy")),
    "shutil.copytree in": lambda o: core.shutil.copytree(str(o), "copy"),
    "shutil.copy out": lambda o: core.shutil.copy(__file__, str(o / "copy.py")),
    "open": lambda o: core.open(str(o / "file.txt"), "w"),
    "ctypes.CDLL": lambda o: core.ctypes.CDLL(str(o / "file.txt")),
    "clr.AddReference": lambda o: core.clr.AddReference(str(o / "file.txt")),
    "tempfile.mkdtemp": lambda o: core.tempfile.mkdtemp(dir=str(o)),
}
# What stand-in product code could do with a path a script gave it.
REAL_CALLS = {
    "open for writing": lambda o: open(str(o / "file.txt"), "w"),
    "pathlib write_text": lambda o: (o / "new.txt").write_text("x"),
    "pathlib mkdir": lambda o: (o / "newdir").mkdir(),
    "pathlib unlink": lambda o: (o / "file.txt").unlink(),
    "os.open for writing": lambda o: os.open(str(o / "new.bin"), os.O_CREAT | os.O_WRONLY),
    "os.replace": lambda o: os.replace(str(o / "file.txt"), "moved"),
    "shutil.move": lambda o: shutil.move(str(o / "tree"), "moved"),
    "shutil.rmtree": lambda o: shutil.rmtree(str(o / "tree")),
    "a program outside": lambda o: subprocess.run(["rm", "-rf", str(o)]),
    "os.system": lambda o: os.system("rm -rf '%s'" % o),
    "a symbolic link out": symlink_escape,
    "reading a device": lambda o: open("/dev/zero", "rb"),
}


@pytest.mark.parametrize("call", [pytest.param(c, id="module " + k) for k, c in MODULE_CALLS.items()]
                         + [pytest.param(c, id=k) for k, c in REAL_CALLS.items()])
def test_refused_outside(confined, outside, call):
    before = snapshot(outside)
    refusals = confined.refusals
    with pytest.raises(ConfinementError):
        call(outside)
    assert snapshot(outside) == before
    assert confined.refusals > refusals


@pytest.mark.skipif(PYPY, reason="PyPy raises no audit events for these")
def test_audit_net_catches_what_bypasses_the_wrappers(confined, outside):
    import posix
    with pytest.raises(ConfinementError):
        posix.remove(str(outside / "file.txt"))
    assert (outside / "file.txt").read_text() == "keep"
    assert confined.escapes


def test_inside_works_and_everything_is_put_back(tmp_path, outside):
    cwd, tempdir, real_open, real_remove = os.getcwd(), tempfile.tempdir, builtins.open, os.remove
    module_globals = {n: getattr(core, n) for n in ("os", "shutil", "tempfile", "clr", "ctypes")}
    with Confinement(tmp_path / "fuzz", core) as confined:
        assert os.getcwd() == confined.work
        assert tempfile.gettempdir() == core.tempfile.gettempdir() == confined.tmp
        core.os.makedirs("a/b")
        with core.open("a/b/f", "w") as f:
            f.write("x")
        core.shutil.copytree("a", "c", dirs_exist_ok=True)
        core.shutil.rmtree("a")
        pathlib.Path("g").write_text("y")
        assert sorted(core.os.listdir(".")) == ["c", "g"]
        assert core.os.path.isfile("c/b/f")
    assert (os.getcwd(), tempfile.tempdir) == (cwd, tempdir)
    assert builtins.open is real_open and os.remove is real_remove
    assert {n: getattr(core, n) for n in module_globals} == module_globals
    assert "open" not in vars(core)


@pytest.mark.parametrize("call", [
    pytest.param(lambda o: core.removeProject(str(o / "tree")), id="removeProject"),
    pytest.param(lambda o: core.removeProjectFolder(str(o / "tree")), id="removeProjectFolder"),
    pytest.param(lambda o: core.copyDirectoryToTemp(str(o)), id="copyDirectoryToTemp"),
    pytest.param(lambda o: (setattr(core, "_tempDirectory_", str(o / "tree")),
                            core.disposeSolution()), id="disposeSolution"),
    pytest.param(lambda o: core.addProjectFolder(str(o), "new"), id="addProjectFolder"),
    pytest.param(lambda o: core.find_first_file(str(o), ".txt"), id="find_first_file"),
])
def test_module_functions_cannot_reach_outside(confined, outside, capsys, call):
    core._validSetup_ = True
    before = snapshot(outside)
    try:
        call(outside)
    except NotImplementedError:
        pytest.skip("not built yet")
    except ConfinementError:
        pass
    assert snapshot(outside) == before
    assert os.listdir(confined.tmp) == []
    assert confined.refusals > 0
