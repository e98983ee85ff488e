"""find_first_file and copyDirectoryToTemp."""
import os
import pathlib
import shutil
import subprocess
import sys
import types
import uuid

import pytest

from trelvox_computer import trelvox_core as core


def reference(directory, ext):
    """The rule in plain Python: listing order, only the name lower-cased."""
    for name in os.listdir(directory):
        if name.lower().endswith(ext) and os.path.isfile(os.path.join(directory, name)):
            return os.path.join(directory, name)
    return ""


def make(directory, files=(), dirs=()):
    directory.mkdir(exist_ok=True)
    for name in files:
        (directory / name).write_text("x")
    for name in dirs:
        (directory / name).mkdir()
    return directory


def listing_in_order(monkeypatch, names):
    """The module's `os` lists exactly `names`, in that order."""
    monkeypatch.setattr(core, "os", types.SimpleNamespace(listdir=lambda d: list(names),
                                                          path=os.path))


# files, dirs, ext, the one name that must be found ("" for none)
CASES = [
    (["MODEL.THF"], [], ".THF", ""),                      # ext is never lower-cased
    (["MODEL.THF", "x.dat"], [], ".thf", "MODEL.THF"),
    (["mythf", "a.dat"], [], "thf", "mythf"),             # a plain ending, no dot added
    (["mythf", "a.dat"], [], ".thf", ""),
    (["Ünïcödé.THF"], [], ".thf", "Ünïcödé.THF"),
    (["Ünïcödé.THF"], [], "dé.thf", "Ünïcödé.THF"),
    (["İSTANBUL.THF"], [], "i̇stanbul.thf", "İSTANBUL.THF"),  # 'İ'.lower() is two characters
    (["İSTANBUL.THF", "plain.thf"], [], "plain.thf", "plain.thf"),
    (["ΟΔΟΣ", "other"], [], "ς", "ΟΔΟΣ"),                 # final sigma, per name
    (["ΟΔΟΣ", "other"], [], "σ", ""),
    (["a.dat"], ["results.thf"], ".thf", ""),              # directories never match
    (["a.dat", "b.dat"], [], "", None),                   # every name ends with ""
    ([], [], ".thf", ""),
]


@pytest.mark.parametrize("files, dirs, ext, found", CASES)
def test_matches_the_plain_rule(tmp_path, files, dirs, ext, found):
    directory = make(tmp_path / "d", files, dirs)
    result = core.find_first_file(str(directory), ext)
    assert result == reference(str(directory), ext)
    if found is not None:
        assert result == (os.path.join(str(directory), found) if found else "")


@pytest.mark.skipif(sys.platform == "win32", reason="undecodable names are a POSIX matter")
def test_an_undecodable_name_is_found_like_any_other(tmp_path):
    directory = make(tmp_path / "d", ["a.dat"])
    with open(os.path.join(os.fsencode(directory), b"\xff.THF"), "w"):
        pass
    result = core.find_first_file(str(directory), ".thf")
    assert result == os.path.join(str(directory), "\udcff.THF") == reference(str(directory), ".thf")


@pytest.mark.parametrize("where", [5, 1500, 2500])
def test_large_listing_is_searched_to_its_end(tmp_path, where):
    # More names than one chunk; a directory named like a match comes first.
    files = ["f%04d.dat" % i for i in range(3000)]
    files[where] = "target.thf"
    directory = make(tmp_path / "d", files, ["early.thf"])
    assert core.find_first_file(str(directory), ".thf") == os.path.join(str(directory), "target.thf")
    assert core.find_first_file(str(directory), ".none") == ""


@pytest.mark.parametrize("order, first", [
    (["B.THF", "a.thf"], "B.THF"),
    (["a.thf", "B.THF"], "a.thf"),
    (["results.thf", "x.dat", "late.THF"], "late.THF"),  # the directory is passed over
])
def test_first_name_in_listing_order_wins(tmp_path, monkeypatch, order, first):
    directory = make(tmp_path / "d", ["B.THF", "a.thf", "x.dat", "late.THF"], ["results.thf"])
    listing_in_order(monkeypatch, order)
    assert core.find_first_file(str(directory), ".thf") == os.path.join(str(directory), first)


class Shouting(str):
    def lower(self):
        return str(self).upper()


@pytest.mark.parametrize("names, ext, first", [
    (("x.dat", "x.THF", "y.thf"), ".thf", "x.THF"),          # not a list
    ([Shouting("y.thf"), "x.THF"], ".THF", "y.thf"),         # a name's own lower()
    (["x\0y.thf", "x.dat", "y.thf"], ".thf", "y.thf"),       # a "\0" in a name
    (["x.THF", "y.thf"], (".none", ".thf"), "x.THF"),        # any ext endswith takes
])
def test_unusual_listings_keep_the_rule(tmp_path, monkeypatch, names, ext, first):
    directory = make(tmp_path / "d", ["x.THF", "y.thf", "x.dat"])
    listing_in_order(monkeypatch, names)
    assert core.find_first_file(str(directory), ext) == os.path.join(str(directory), first)


def outcome(find, directory, ext):
    try:
        return find(directory, ext)
    except Exception as e:
        return type(e), e.args


@pytest.mark.parametrize("ext", [".thf", (".none", ".thf"), ("",), ".THF", "f", "", 5, None,
                                 b".thf"])
def test_the_host_listing_and_any_ext_keep_the_rule(tmp_path, ext):
    # Directories named like matches and many other names around them, so
    # that the search passes over candidates and resumes.
    files = ["f%03d.dat" % i for i in range(300)] + ["late.THF", "z.thf", "ΟΔΟΣ.THF"]
    directory = str(make(tmp_path / "d", files, ["a.thf", "b.THF", "c.thf.d", "e.thf"]))
    assert outcome(core.find_first_file, directory, ext) == outcome(reference, directory, ext)


def test_path_types_and_relative_directories(tmp_path, monkeypatch):
    make(tmp_path / "d", ["M.THF"])
    monkeypatch.chdir(tmp_path)
    assert core.find_first_file("d", ".thf") == os.path.join("d", "M.THF")
    assert core.find_first_file(b"d", b".thf") == os.path.join(b"d", b"M.THF")
    assert core.find_first_file(pathlib.Path("d"), ".thf") == os.path.join("d", "M.THF")
    with pytest.raises(TypeError):
        core.find_first_file(b"d", ".thf")  # bytes names, a str ending


@pytest.mark.parametrize("directory", ["", "no-such-directory"])
def test_listing_errors_propagate(tmp_path, monkeypatch, directory):
    monkeypatch.chdir(tmp_path)
    with pytest.raises(FileNotFoundError):
        core.find_first_file(directory, ".thf")


def tree(root):
    return sorted((str(p.relative_to(root)), p.read_text() if p.is_file() else None)
                  for p in pathlib.Path(root).rglob("*"))


def test_copies_the_whole_tree_to_a_new_uuid_directory(tmp_path, private_temp):
    source = make(tmp_path / "src", ["pump.tovix", "pump.fre"], ["results"])
    (source / "results" / "pump.res").write_text("r")
    first = core.copyDirectoryToTemp(str(source))
    second = core.copyDirectoryToTemp(str(source))
    assert first != second
    for copy in (first, second):
        assert os.path.dirname(copy) == str(private_temp)
        name = os.path.basename(copy)
        assert str(uuid.UUID(name)) == name and uuid.UUID(name).version == 4
        assert tree(copy) == tree(source)
    empty = core.copyDirectoryToTemp(str(make(tmp_path / "empty")))
    assert os.listdir(empty) == []


def test_a_failed_copy_gives_the_empty_text_silently(tmp_path, private_temp, capsys):
    assert core.copyDirectoryToTemp(str(tmp_path / "missing")) == ""
    assert capsys.readouterr() == ("", "")


def test_only_exceptions_become_the_empty_text(tmp_path, private_temp, monkeypatch):
    calls = []

    def copytree(src, dst, **options):
        calls.append((src, dst, options))
        raise failure

    monkeypatch.setattr(core, "shutil", types.SimpleNamespace(copytree=copytree))
    failure = PermissionError("denied")
    assert core.copyDirectoryToTemp("src") == ""
    assert calls == [("src", calls[0][1], {"dirs_exist_ok": True})]
    failure = KeyboardInterrupt()
    with pytest.raises(KeyboardInterrupt):
        core.copyDirectoryToTemp("src")


@pytest.mark.skipif(sys.implementation.name != "pypy", reason="the search imports only on PyPy")
def test_two_first_searches_at_once_while_an_import_waits(tmp_path):
    # The first search (on PyPy) imports a helper; an import hook that lets
    # the interpreter lock go meanwhile lets the other thread start its own
    # first search.  Neither may wait for the other for ever.
    make(tmp_path / "d", ["a.x"])
    script = """if 1:
        import builtins, sys, threading, time
        from trelvox_computer import trelvox_core as core

        real = builtins.__import__

        def slow(name, *args, **kwargs):
            if name == "itertools":
                time.sleep(0.5)
            return real(name, *args, **kwargs)

        builtins.__import__ = slow
        found = []
        other = threading.Thread(target=lambda: found.append(core.find_first_file(sys.argv[1], ".x")))
        other.start()
        found.append(core.find_first_file(sys.argv[1], ".x"))
        other.join()
        print(len(found), len(set(found)))
    """
    done = subprocess.run([sys.executable, "-c", script, str(tmp_path / "d")],
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, done.stdout) == (0, "2 1\n"), done.stderr
