"""The installed type stubs agree with the built module.

mypy's stubtest checks names, kinds and the globals' types under CPython; it
cannot see the parameters of functions built in C, so the parameter names
are compared here with the signature line that starts each docstring, and
the globals and the enumeration members with the module's own.
"""
import ast
import platform
import re
import subprocess
import sys
import textwrap
import types
from pathlib import Path

import pytest

from harness.functions import public_functions
from trelvox_computer import trelvox_core as core

STUB = Path(core.__file__).with_name("trelvox_core.pyi")


def _stub_tree():
    return ast.parse(STUB.read_text(encoding="utf-8"), filename=str(STUB))


def _runtime_functions():
    return {name: function for name, (function, _) in public_functions(core).items()}


def _runtime_globals():
    return {
        name for name, value in vars(core).items()
        if not (name.startswith("__") and name.endswith("__"))
        and not callable(value) and not isinstance(value, types.ModuleType)
    }


def _runtime_classes():
    return {
        name for name, value in vars(core).items()
        if isinstance(value, type) and value.__module__ == core.__name__
    }


def _doc_parameters(function):
    first = function.__doc__.split("\n", 1)[0]
    match = re.fullmatch(r"(\w+)\((.*)\)", first)
    assert match, "%s: no signature line in %r" % (function.__name__, first)
    assert match.group(1) == function.__name__
    return [p for p in match.group(2).split(", ") if p]


def _stub_parameters(node):
    a = node.args
    assert not (a.vararg or a.kwarg or a.kwonlyargs or a.defaults), (
        "%s: the module's functions take only required parameters" % node.name)
    return [p.arg for p in a.posonlyargs + a.args]


def test_stub_is_installed_beside_the_module_with_its_marker():
    assert STUB.is_file()
    assert STUB.with_name("py.typed").is_file()


def test_stub_functions_match_the_module_and_their_docstring_signatures():
    stub = {n.name: n for n in _stub_tree().body if isinstance(n, ast.FunctionDef)}
    runtime = _runtime_functions()
    assert sorted(stub) == sorted(runtime)
    for name, function in runtime.items():
        assert _stub_parameters(stub[name]) == _doc_parameters(function), name


def test_stub_globals_and_classes_match_the_module():
    body = _stub_tree().body
    stub_globals = {n.target.id for n in body if isinstance(n, ast.AnnAssign)}
    # Private helper protocols of the stub have no runtime counterpart.
    stub_classes = {n.name for n in body if isinstance(n, ast.ClassDef)
                    and not n.name.startswith("_")}
    assert sorted(stub_globals) == sorted(_runtime_globals())
    assert sorted(stub_classes) == sorted(_runtime_classes())


def test_stub_enumeration_members_match_the_module():
    (enumeration,) = [n for n in _stub_tree().body
                      if isinstance(n, ast.ClassDef) and n.name == "TrelvoxModule"]
    members = [(n.targets[0].id, ast.literal_eval(n.value))
               for n in enumeration.body if isinstance(n, ast.Assign)]
    assert members == [(m.name, m.value) for m in core.TrelvoxModule]


cpython_only = pytest.mark.skipif(platform.python_implementation() != "CPython",
                                  reason="mypy runs under CPython only")


def _mypy():
    try:
        import mypy  # noqa: F401
    except ImportError:
        pytest.skip("mypy is not installed in this environment (scripts/bootstrap.sh adds it)")


def _run(args, cwd):
    return subprocess.run([sys.executable, "-m"] + args, cwd=str(cwd), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, universal_newlines=True, timeout=300)


@cpython_only
def test_stubtest_finds_no_drift(tmp_path):
    _mypy()
    args = ["mypy.stubtest", "trelvox_computer"]
    if sys.version_info < (3, 10):
        # The last mypy for 3.9 takes the batch modules' `from typing import
        # Any` for a public name, and typing.Any, a class in its stubs, is
        # none at run time before 3.11.
        allowlist = tmp_path / "allowlist"
        allowlist.write_text("trelvox_computer\\.batch\\.\\w+\\.Any\n")
        args += ["--allowlist", str(allowlist)]
    result = _run(args, tmp_path)
    assert result.returncode == 0, result.stdout


@cpython_only
def test_a_script_is_checked_against_the_installed_stubs(tmp_path):
    _mypy()
    script = tmp_path / "script.py"
    script.write_text(textwrap.dedent("""\
        import trelvox_computer as cc
        from trelvox_computer import trelvox_core as core

        valid: bool = cc.setup_trelvox_computer("C:/Trelvox", cc.TrelvoxModule.Quendra)
        model = core.createPipingTovix()
        model.SaveToFile("C:/work/a.tovix")
        namespace, assembly = core.findNameSpaceAndAssembly("Model")
        core.loadTovix()
        count: int = core.find_first_file("C:/work", ".thf")
        """))
    result = _run(["mypy", "--no-incremental", "--no-implicit-reexport", "--no-error-summary",
                   "--hide-error-context", script.name], tmp_path)
    errors = [line for line in result.stdout.splitlines() if ": error:" in line]
    # The last two lines are wrong on purpose; the rest is clean.
    assert [line.split(":")[1] for line in errors] == ["8", "9"], result.stdout
