"""What the bridge does with the suite's values, the same on every lane.

The real bridge (pythonnet on Mono, the .NET lane) is stricter than a naive
Python stand-in would be; these run on the stand-in lanes too, so our
stand-in cannot drift from it, and the module cannot come to rely on
what only the stand-in allows."""
import pytest

from trelvox_computer import trelvox_core as core


@pytest.fixture
def SDK(ready):
    import Trelvox.SDK
    return Trelvox.SDK


def test_an_enumeration_member_is_a_new_object_on_each_read(SDK):
    Kind = SDK.TrelvoxModule
    assert Kind.Quendra is not Kind.Quendra
    assert Kind.Quendra == Kind.Quendra and hash(Kind.Quendra) == hash(Kind.Quendra)
    assert Kind.Quendra != Kind.Zorvane
    assert (str(Kind.Zorvane), int(Kind.Zorvane)) == ("Zorvane", 1)
    assert Kind.Zorvane != 1 and not hasattr(Kind.Zorvane, "name")


@pytest.mark.parametrize("kind", [0, None, "Quendra", core.TrelvoxModule.Quendra],
                         ids=["int", "None", "name", "module enumeration"])
def test_no_python_value_becomes_an_enumeration_member(ready, kind):
    from Trelvox.Quendra.Core import Model
    with pytest.raises(TypeError):
        Model(kind)


def test_an_int_is_not_converted_to_a_bool_property(ready, tmp_path):
    core.load_dll("Trelvox.PipeStress.Core.dll")
    from Trelvox.PipeStress.Core import PipeStressSolver
    solver = PipeStressSolver(str(tmp_path / "solver"), core.createPipingTovix(),
                              str(tmp_path / "a.fre"), "")
    for value in (1, 0):
        with pytest.raises(TypeError):
            solver.IgnoreWarnings = value
    solver.IgnoreWarnings = True
    assert solver.IgnoreWarnings is True


def test_a_tuple_does_not_unpack(SDK, ready):
    found = SDK.TrelvoxClassInspector.FindNamespaceAndAssemblyFromClassName(
        ready._dllPath_, "CommandController")
    with pytest.raises(TypeError):
        namespace, assembly = found
    assert (found.Item1, found.Item2) == ("Trelvox.Quendra.Core", "Trelvox.Quendra.Core")


def test_a_suite_exception_reaches_the_script_with_its_stack_trace(ready):
    from System import ArgumentException
    model = core.createPipingTovix()
    with pytest.raises(ArgumentException) as raised:
        core.createCommand("NoSuchCommand", model)
    error = raised.value
    assert isinstance(error, Exception) and error.ParamName == "name"
    assert error.Message == "Unknown custom command 'NoSuchCommand'.\nParameter name: name"
    # str() is the message, then the .NET stack trace: compare the message.
    assert str(error).startswith(error.Message + "\n  at ")
