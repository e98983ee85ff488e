"""Loading assemblies and native libraries, once each."""
import os

import pytest

from trelvox_computer import trelvox_core as core
from trelvox_standin import bridge


@pytest.fixture
def loader_ready(ready):
    """Set up, with the load list emptied so each test loads for itself."""
    core._dlls_ = []
    bridge.reset()
    return ready


def test_loads_once_and_prints_once(loader_ready, installation, capsys):
    name = "Trelvox.Quendra.Project.dll"
    assert core.load_dll(name) is None
    assert capsys.readouterr().out == name + " loaded\n"
    os.remove(installation.extensions_dir / name)
    assert core.load_dll(name) is None
    assert capsys.readouterr().out == ""
    assert core._dlls_ == [name]
    import Trelvox.Quendra.Project  # noqa: F401  - loaded namespaces import
    with pytest.raises(ImportError):
        import Trelvox.Aster.Core  # noqa: F401


def test_names_shared_between_loaders(loader_ready, capsys):
    core.load_dll_c("Trelvox.PipeStress.lib")
    core.load_dll("Trelvox.PipeStress.lib")
    core.load_dll("Trelvox.SDK.dll")
    core.load_dll_c("Trelvox.SDK.dll")
    assert core._dlls_ == ["Trelvox.PipeStress.lib", "Trelvox.SDK.dll"]
    assert capsys.readouterr().out == "Trelvox.PipeStress.lib loaded\nTrelvox.SDK.dll loaded\n"


def test_falls_back_to_installation_directory(make_installation, monkeypatch, capsys):
    installation = make_installation(assemblies_in_install_dir=["Trelvox.Aster.Core"])
    monkeypatch.setattr(core, "_validSetup_", True)
    monkeypatch.setattr(core, "_dllPath_", str(installation.extensions_dir))
    monkeypatch.setattr(core, "_exePath_", str(installation.install_dir))
    core.load_dll("Trelvox.Aster.Core.dll")
    assert capsys.readouterr().out == "Trelvox.Aster.Core.dll loaded\n"
    assert bridge.assembly_location("Trelvox.Aster.Core") == str(
        installation.install_dir / "Trelvox.Aster.Core.dll")


@pytest.mark.parametrize("load", ["load_dll", "load_dll_c"])
def test_missing_everywhere(loader_ready, capsys, load):
    with pytest.raises(FileNotFoundError) as info:
        getattr(core, load)("Nothing.dll")
    assert str(info.value) == "DLL 'Nothing.dll' not found."
    assert capsys.readouterr().out == "" and core._dlls_ == []


def test_loader_error_propagates_and_is_not_recorded(make_installation, monkeypatch, capsys):
    installation = make_installation(malformed_assemblies=["Trelvox.Helper"])
    monkeypatch.setattr(core, "_validSetup_", True)
    monkeypatch.setattr(core, "_dllPath_", str(installation.extensions_dir))
    monkeypatch.setattr(core, "_exePath_", str(installation.install_dir))
    calls = []
    real = core.clr.AddReference

    def add_reference(path):
        calls.append(path)
        return real(path)
    monkeypatch.setattr(core.clr, "AddReference", add_reference)
    for _ in range(2):   # not recorded, so the second call tries again
        with pytest.raises(Exception) as info:
            core.load_dll("Trelvox.Helper.dll")
        assert type(info.value).__name__ == "BadImageFormatException"
    assert calls == [str(installation.extensions_dir / "Trelvox.Helper.dll")] * 2
    assert core._dlls_ == [] and capsys.readouterr().out == ""


def test_native_loader_error_propagates(loader_ready, installation, capsys):
    with pytest.raises(OSError):
        core.load_dll_c("Trelvox.SDK.dll")   # a text file, not a shared library
    assert core._dlls_ == [] and capsys.readouterr().out == ""


def test_membership_by_equality(loader_ready, capsys):
    class Name(str):
        pass
    core._dlls_ = ["Trelvox.SDK.dll"]
    assert core.load_dll(Name("Trelvox.SDK.dll")) is None
    assert capsys.readouterr().out == ""


def test_globals_read_at_each_use(loader_ready, monkeypatch, capsys):
    printed = []
    monkeypatch.setattr(core, "print", lambda *a: printed.append(a), raising=False)
    mine = []
    monkeypatch.setattr(core, "_dlls_", mine)
    core.load_dll("Trelvox.Helper.dll")
    assert mine == ["Trelvox.Helper.dll"] and printed == [("Trelvox.Helper.dll loaded",)]
    assert capsys.readouterr().out == ""


class AlwaysEqual:
    def __eq__(self, other):
        return True

    __hash__ = None


def copy(text):
    """An equal str that is not the same object."""
    return "".join(list(text))


MEMBERSHIP = [
    # loaded names, name asked for, already loaded?
    ("equal text", ["A.dll", "Nothing.dll"], copy("Nothing.dll"), True),
    ("same object", ["Nothing.dll"], None, True),
    ("prefix", ["Nothing.dl"], "Nothing.dll", False),
    ("longer", ["Nothing.dlls"], "Nothing.dll", False),
    ("case", ["nothing.dll"], "Nothing.dll", False),
    ("latin-1", ["Bibliothèque.dll"], copy("Bibliothèque.dll"), True),
    ("latin-1 differs", ["Bibliothèque.dll"], "Bibliothéque.dll", False),
    ("two-byte", ["Nothing€.dll"], copy("Nothing€.dll"), True),
    ("four-byte", ["Nothing\U0001d11e.dll"], copy("Nothing\U0001d11e.dll"), True),
    ("wider text, same length", ["Nothing€.dll"], "Nothinge.dll", False),
    ("other types skipped", [1, None, b"Nothing.dll", "Nothing.dll"], copy("Nothing.dll"), True),
    ("an item equal to anything", [AlwaysEqual()], "Nothing.dll", True),
    ("str subclass item", [type("Name", (str,), {})("Nothing.dll")], "Nothing.dll", True),
]


@pytest.mark.parametrize("loaded, name, skipped", [c[1:] for c in MEMBERSHIP],
                         ids=[c[0] for c in MEMBERSHIP])
def test_membership_is_list_membership(loader_ready, loaded, name, skipped):
    core._dlls_ = list(loaded)
    name = loaded[-1] if name is None else name
    assert (name in core._dlls_) is skipped     # the table itself is right
    if skipped:
        assert core.load_dll(name) is None
    else:
        with pytest.raises(FileNotFoundError):
            core.load_dll(name)
    assert core._dlls_ == loaded


def test_membership_survives_an_item_that_empties_the_list(loader_ready):
    class Clearing:
        def __eq__(self, other):
            core._dlls_.clear()
            core._dlls_ = None    # the list's last reference goes too
            return False
    core._dlls_ = [Clearing(), "Nothing.dll"]
    with pytest.raises(FileNotFoundError):
        core.load_dll("Nothing.dll")


@pytest.mark.parametrize("change", ["setattr", "namespace", "update", "in place"])
def test_a_global_changed_between_calls_is_seen(loader_ready, change):
    core.load_dll("Trelvox.SDK.dll")     # the lookups have just been made
    if change == "setattr":
        core._dlls_ = []
    elif change == "namespace":
        vars(core)["_dlls_"] = []
    elif change == "update":
        vars(core).update(_dlls_=[])
    else:
        core._dlls_.remove("Trelvox.SDK.dll")
    core.load_dll("Trelvox.SDK.dll")
    assert core._dlls_ == ["Trelvox.SDK.dll"]
    core._validSetup_ = 0
    with pytest.raises(OSError, match="Invalid setup!"):
        core.load_dll("Trelvox.SDK.dll")
    del core._validSetup_
    with pytest.raises(NameError, match="_validSetup_"):
        core.load_dll("Trelvox.SDK.dll")
