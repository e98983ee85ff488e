"""The module frame: import, globals, enumeration, function table, binding, guard."""
import ctypes
import importlib
import os
import subprocess
import sys
import textwrap

import pytest

import trelvox_computer
from harness.state import initial_globals
from trelvox_computer import trelvox_core as core

SETUP_ERROR = (
    "Invalid setup! Please call 'from trelvox_computer import setup_trelvox_computer' "
    "and set up with Quendra installation directory."
)

SETUP_DOC = "\n".join([
    "setup_trelvox_computer(quendra_installation_directory, trelvoxModule)",
    "",
    "Setup the Trelvox Computer by defining its installation's directory and the module to use.",
    "Example : ",
    "",
    "   import trelvox_computer as cc",
    '   valid = cc.setup_trelvox_computer("C:\\Program Files\\Trelvox\\Quendra 20XX.Y", '
    "cc.TrelvoxModule.Quendra)",
    "",
    "Return True if the directory exists.",
    "",
    "trelvoxModule can be:",
    "- cc.TrelvoxModule.All",
    "- cc.TrelvoxModule.Quendra",
    "- cc.TrelvoxModule.Zorvane",
])

# name, parameters, guarded, docstring text after the signature and blank line
FUNCTIONS = [
    ("setup_trelvox_computer", ["quendra_installation_directory", "trelvoxModule"], False, None),
    ("load_dll", ["dllname"], True, "Load a .NET DLL from assembly name."),
    ("load_dll_c", ["dllname"], True, "Load a C++ DLL from name.\nFor internal use only."),
    ("FindSolverPaths", ["settings"], False,
     "Return the path of Aster solver and PipeStress solver in the current settings json object.\n"
     "None if not defined."),
    ("FindDataProjectPaths", ["dataSources"], False,
     "Return the path of the datas and of the projets in the current settings json object."),
    ("loadTovix", ["tovixFilename"], True,
     "Load a toviX based on its filename.\nReturn the toviX class if exists. None otherwise."),
    ("saveTovix", ["tovix", "tovixFilename"], True,
     "Save the tovix with its filename. It will also save a fre file with the same name."),
    ("getTovix", ["directory"], True,
     "Return the first tovix filename in the directory or empty string if doesn't exist."),
    ("createTovix", ["module"], False, "For internal use."),
    ("createPipingTovix", [], True, "Return an empty piping model with layer 0."),
    ("createStructureTovix", [], True, "Return an empty structure model with layer 0."),
    ("solve", ["filename", "solvername", "sandbox"], True,
     "Solve a piping/structure toviX with use of a solver in a sandbox or not.\n"
     "solvername can be 'Aster' or 'PipeStress'.\n"
     "The path of the selected solver must exist in Quendra's settings.\n"
     "Return a Solution object or None if invalid filename or solvername."),
    ("disposeSolution", [], False, "Close the solution file and free the memory."),
    ("solvePipingModel", ["tovix", "tovixFilename", "solvername", "directory"], True,
     "Solve a piping toviX with use of a solver.\nsolvername can be 'Aster' or 'PipeStress'.\n"
     "The path of the selected solver must exist in Quendra's settings.\nReturn a Solution object."),
    ("solveStructureModel", ["tovix", "tovixFilename", "directory"], True,
     "Solve a structure toviX with use of a Aster solver.\n"
     "The path of Aster solver must exist in Quendra's settings.\nReturn a Solution object."),
    ("_PipeStressSolve", ["tovix", "tovixFilename", "directory"], False,
     "Private method.\nSolve a tovix with PipeStress solver in directory.\n"
     "Global _PipeStress_ path exists.\nFill the global variable _Solution_ "),
    ("_AsterSolve", ["tovix", "tovixFilename", "directory"], False,
     "Private method.\nSolve a tovix with Aster solver in directory.\n"
     "Global _Aster_ path exists.\nFill the global variable _Solution_ "),
    ("find_first_file", ["directory", "ext"], False,
     "Return the first file with extension = ext in directory or empty string if not exists."),
    ("copyDirectoryToTemp", ["directory"], False,
     "Return a unic temporary directory with all the content of directory.\n"
     "Return an empty string if a problem occurs."),
    ("inspectClass", ["instance", "indent"], True,
     "Return a json structure with all properties and public method of an instance or a class.\n"
     "indent = True for indented json"),
    ("findNameSpaceAndAssembly", ["className"], True,
     "Return the c# namespace and assembly of a className.\n"
     "Return None if doesn't exists in Quendra installation."),
    ("writeFreFile", ["tovix", "tovixFilename"], True,
     "Write the fre file corresponding to the tovix in the directory with respect of the settings."),
    ("createCommand", ["commandName", "tovix"], True, "Create a custom command based on its name."),
    ("executeCommand", ["command"], True,
     "Execute the custom command on current toviX. You need to save the toviX manually!"),
    ("addProjectFolder", ["directory", "folderName"], True,
     "Add a project folder in directory. Return the folder path or an empty string if already "
     "exist or problem."),
    ("removeProjectFolder", ["folderDirectory"], True, "Try to remove a folder by its path."),
    ("addProject", ["directory", "projectName", "studyName", "screenWidth", "screenheight", "module"],
     False, "For internal use."),
    ("addPipingProject", ["directory", "projectName", "studyName", "screenWidth", "screenheight"], True,
     "Add a project (projectName) with a piping study (studyName). Return the project directory if "
     "succed, empty string otherwise."),
    ("addStructureProject", ["directory", "projectName", "studyName", "screenWidth", "screenheight"],
     True,
     "Add a project (projectName) with a structure study (studyName). Return the project directory "
     "if succed, empty string otherwise."),
    ("removeProject", ["projectDirectory"], True, "Try to remove a project by its path."),
    ("addStudy", ["projectDirectory", "studyName", "screenWidth", "screenheight", "module"], False,
     "For internal use."),
    ("addPipingStudy", ["projectDirectory", "studyName", "screenWidth", "screenheight"], True,
     "Add a piping study (studyName) in project (projectDirectory). Return a StudyModel if no "
     "problem or None otherwise."),
    ("addStructureStudy", ["projectDirectory", "studyName", "screenWidth", "screenheight"], True,
     "Add a structure study (studyName) in project (projectDirectory). Return a StudyModel if no "
     "problem or None otherwise."),
    ("removeStudy", ["projectDirectory", "studyName"], True,
     "Try to delete the study (studyName) in project (projectDirectory). There must be at least "
     "one study in the project."),
    ("duplicateStudy", ["projectDirectory", "studyName", "copyStudyName"], True,
     "Duplicate a study (studyName) in project (projectDirectory). The duplicated study will have "
     "copyStudyName as name if possible."),
]
GLOBALS = initial_globals()
IMPORTS = ["Enum", "os", "clr", "ctypes", "pythoncom", "json", "threading", "shutil", "tempfile",
           "uuid"]
BY_NAME = {name: (params, guarded) for name, params, guarded, _ in FUNCTIONS}


def run_fresh(code):
    """Runs `code` in a new interpreter (the module is imported once per process)."""
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                         text=True, cwd=os.path.dirname(__file__), timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


def test_fresh_import_namespace_in_order():
    out = run_fresh("""
        from trelvox_computer import trelvox_core as m
        names = [n for n in vars(m) if not n.startswith('__')]
        print(repr(names))
        print(repr([(n, getattr(m, n)) for n in names if n.startswith('_') and n.endswith('_')]))
        import enum
        print(m.__doc__, m.Enum is enum.Enum)
    """).splitlines()
    names = eval(out[0])
    expected = IMPORTS + ["TrelvoxModule"] + [g for g, _ in GLOBALS] + [f for f, *_ in FUNCTIONS]
    assert names == expected
    assert eval(out[1]) == GLOBALS
    assert out[2] == "None True"


def test_module_attributes():
    assert core.__doc__ is None
    assert core.__name__ == "trelvox_computer.trelvox_core"
    assert core.__package__ == "trelvox_computer"
    assert core.__loader__ is core.__spec__.loader
    assert core.__file__ == core.__spec__.origin
    assert os.path.basename(core.__file__).startswith("trelvox_core.")
    assert not hasattr(core, "__path__")
    assert sys.modules["trelvox_computer.trelvox_core"] is core
    for name in IMPORTS[1:]:
        assert getattr(core, name) is importlib.import_module(name)


def test_reimport_gives_same_module_with_its_globals(monkeypatch):
    monkeypatch.setattr(core, "_dataPath_", "kept")
    monkeypatch.delitem(sys.modules, "trelvox_computer.trelvox_core")
    again = importlib.import_module("trelvox_computer.trelvox_core")
    assert again is core
    assert again._dataPath_ == "kept"


def test_package_reexports():
    assert trelvox_computer.setup_trelvox_computer is core.setup_trelvox_computer
    assert trelvox_computer.TrelvoxModule is core.TrelvoxModule


def test_enumeration():
    E = core.TrelvoxModule
    assert [(m.name, m.value) for m in E] == [("All", -1), ("Quendra", 0), ("Zorvane", 1)]
    assert E(0) is E.Quendra and E.Zorvane.value == 1
    assert issubclass(E, core.Enum)
    assert (E.__module__, E.__qualname__) == ("trelvox_computer.trelvox_core", "TrelvoxModule")


@pytest.mark.parametrize("name, params, guarded, text", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
def test_function_identity_and_docstring(name, params, guarded, text):
    f = getattr(core, name)
    assert (f.__name__, f.__qualname__, f.__module__) == (name, name, "trelvox_computer.trelvox_core")
    expected = SETUP_DOC if text is None else f"{name}({', '.join(params)})\n\n{text}"
    assert f.__doc__ == expected


def test_guard_applies_to_exactly_the_24(monkeypatch):
    monkeypatch.setattr(core, "_validSetup_", False)
    raised = []
    for name, (params, guarded) in BY_NAME.items():
        if not guarded:
            continue
        with pytest.raises(OSError) as info:
            getattr(core, name)(*[object()] * len(params))
        assert type(info.value) is OSError and str(info.value) == SETUP_ERROR
        raised.append(name)
    assert len(raised) == 24


@pytest.mark.parametrize("value", [0, "", [], None])
def test_guard_uses_truth_value(monkeypatch, value):
    monkeypatch.setattr(core, "_validSetup_", value)
    with pytest.raises(OSError, match="Invalid setup!"):
        core.loadTovix("anything")


def test_guard_truth_error_propagates(monkeypatch):
    class Bad:
        def __bool__(self):
            raise ZeroDivisionError("no truth")
    monkeypatch.setattr(core, "_validSetup_", Bad())
    with pytest.raises(ZeroDivisionError, match="no truth"):
        core.getTovix(".")


def test_guard_without_global_is_name_error(monkeypatch):
    monkeypatch.delattr(core, "_validSetup_")
    with pytest.raises(NameError, match="^name '_validSetup_' is not defined$"):
        core.load_dll("x")


def test_unguarded_functions_run_before_setup(monkeypatch):
    monkeypatch.setattr(core, "_validSetup_", False)
    assert core.FindDataProjectPaths({"CurrentDatasDirectory": "d",
                                      "CurrentProjectsDirectory": "p"}) == ("d", "p")
    assert core.FindSolverPaths({"Families": []}) == (None, None)


def message(name, n, given):
    return f"{name}() takes exactly {n} positional argument{'' if n == 1 else 's'} ({given} given)"


BINDING_ERRORS = [
    ("load_dll", (), {}, message("load_dll", 1, 0)),
    ("load_dll", (1, 2), {}, message("load_dll", 1, 2)),
    ("load_dll", (), {"name": 1}, "load_dll() got an unexpected keyword argument 'name'"),
    ("load_dll", (1,), {"dllname": 2}, "load_dll() got multiple values for keyword argument 'dllname'"),
    ("setup_trelvox_computer", (1,), {}, message("setup_trelvox_computer", 2, 1)),
    ("setup_trelvox_computer", (), {"trelvoxModule": 1}, message("setup_trelvox_computer", 2, 0)),
    ("setup_trelvox_computer", (1, 2, 3), {"x": 1}, message("setup_trelvox_computer", 2, 3)),
    ("setup_trelvox_computer", (1,), {"trelvoxModule": 2, "quendra_installation_directory": 3},
     "setup_trelvox_computer() got multiple values for keyword argument "
     "'quendra_installation_directory'"),
    # a stray keyword is reported before a missing parameter
    ("solve", ("f",), {"bogus": 1}, "solve() got an unexpected keyword argument 'bogus'"),
    ("solve", ("f",), {"sandbox": 1}, message("solve", 3, 1)),
    ("solve", (), {"sandbox": 1, "filename": 2}, message("solve", 3, 1)),
    ("addProject", (1, 2, 3), {"module": 1, "screenheight": 2}, message("addProject", 6, 3)),
    ("disposeSolution", (1,), {}, "disposeSolution() takes no arguments (1 given)"),
    ("createPipingTovix", (1, 2), {}, "createPipingTovix() takes no arguments (2 given)"),
    ("createStructureTovix", (1,), {"a": 1}, "createStructureTovix() takes no keyword arguments"),
    ("disposeSolution", (), {"x": 1}, "disposeSolution() takes no keyword arguments"),
]


@pytest.mark.parametrize("name, args, kwargs, text", BINDING_ERRORS)
def test_binding_errors(name, args, kwargs, text):
    with pytest.raises(TypeError) as info:
        getattr(core, name)(*args, **kwargs)
    assert str(info.value) == text


def test_binding_runs_before_guard(monkeypatch):
    monkeypatch.setattr(core, "_validSetup_", False)
    with pytest.raises(TypeError):
        core.loadTovix()


def test_keywords_bind_by_name():
    sources = {"CurrentDatasDirectory": "d", "CurrentProjectsDirectory": "p"}
    assert core.FindDataProjectPaths(dataSources=sources) == ("d", "p")
    with pytest.raises(OSError, match="Invalid setup!"):
        core.writeFreFile(tovixFilename="x", tovix=None)
    with pytest.raises(OSError, match="Invalid setup!"):
        core.createPipingTovix(**{})


def test_non_string_keyword_rejected_by_the_interpreter_first():
    # Both interpreters refuse **{1: 2} themselves, before the function runs.
    with pytest.raises(TypeError) as raised:
        core.load_dll(**{1: 2})
    assert str(raised.value) == (
        "builtin_function_or_method object keywords must be strings, not 'int'"
        if sys.implementation.name == "pypy" else "keywords must be strings")


@pytest.mark.skipif(not hasattr(getattr(ctypes, "pythonapi", None), "PyObject_Vectorcall"),
                    reason="needs PyObject_Vectorcall through ctypes (exported from CPython 3.11)")
def test_non_string_keyword_from_c_gets_the_module_message():
    vectorcall = ctypes.pythonapi.PyObject_Vectorcall
    vectorcall.restype = ctypes.py_object
    vectorcall.argtypes = [ctypes.py_object, ctypes.POINTER(ctypes.py_object), ctypes.c_size_t,
                           ctypes.py_object]
    args = (ctypes.py_object * 1)("x")
    with pytest.raises(TypeError) as raised:
        vectorcall(core.load_dll, args, 0, (1,))
    assert str(raised.value) == "load_dll() keywords must be strings"


def test_a_version_info_that_is_no_number_fails_the_import_with_its_own_error():
    # The modules the import brings in are loaded before version_info is
    # spoilt, so that only the module's own check reads it.
    out = run_fresh("""
        import enum, os, clr, ctypes, pythoncom, json, threading, shutil, tempfile, uuid, sys


        class Version:
            def __getitem__(self, index):
                return ("3", 11)[index]


        sys.version_info = Version()
        try:
            import trelvox_computer.trelvox_core
        except Exception as e:
            print(type(e).__name__)
    """)
    assert out == "TypeError\n"


@pytest.mark.skipif(sys.implementation.name == "pypy", reason="PyPy runs one interpreter")
def test_second_interpreter_is_refused(tmp_path):
    # A subinterpreter that shares the main one's GIL (Py_NewInterpreter), as
    # embedding applications make them: the module's own check refuses it on
    # every release.  (From 3.12 CPython itself refuses the module in one with
    # a GIL of its own, before the module is asked.)
    testcapi = pytest.importorskip("_testcapi")
    said = tmp_path / "said"
    assert testcapi.run_in_subinterp(textwrap.dedent(f"""
        try:
            import trelvox_computer.trelvox_core
        except ImportError as e:
            open({str(said)!r}, "w").write(str(e))
    """)) == 0
    assert said.read_text() == ("Interpreter change detected - this module can only be loaded "
                                "into one interpreter per process.")
