"""Custom commands: made for a model, executed by the command controller."""

import pytest

from trelvox_computer import trelvox_core as core
from trelvox_standin.System import ArgumentException, InvalidOperationException
from trelvox_standin.Trelvox.Quendra.Core import CustomCommand


@pytest.fixture
def saved_model(ready, tmp_path):
    """A piping model saved as work/a.tovix: (model, path)."""
    work = tmp_path / "work"
    work.mkdir()
    model = core.createPipingTovix()
    path = str(work / "a.tovix")
    core.saveTovix(model, path)
    return model, path


def layer_names(model):
    return [layer.Name for layer in model.Layers]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def test_a_command_changes_the_model_in_memory_only(saved_model):
    model, path = saved_model
    before = read(path)
    command = core.createCommand("AddLayer", model)
    assert isinstance(command, CustomCommand) and command.Model is model
    assert command.NeedToReloadModelAfterCommand is False
    assert command.NeedToSaveModelAfterCommand is False
    assert core._commandController_.model is model
    assert core.executeCommand(command) is None
    assert layer_names(model) == ["0", "1"]
    assert read(path) == before
    core.saveTovix(model, path)
    assert layer_names(core.loadTovix(path)) == ["0", "1"]


def test_commands_run_on_the_model_of_the_latest_creation(ready):
    a, b = core.createPipingTovix(), core.createStructureTovix()
    first = core.createCommand("AddNode", a)
    core.createCommand("AddNode", b)
    core.executeCommand(first)
    core.executeCommand(first)
    assert core._commandController_.model is b
    assert b.Nodes == (10, 20) and a.Nodes == ()


def test_an_unknown_command_still_sets_the_current_model(ready):
    model = core.createPipingTovix()
    with pytest.raises(ArgumentException, match="NoSuchCommand"):
        core.createCommand("NoSuchCommand", model)
    assert core._commandController_.model is model


def test_a_controller_that_refuses_the_model_gets_no_command(ready, monkeypatch):
    constructed = []
    monkeypatch.setattr(CustomCommand, "__init__", lambda self, *args: constructed.append(args))
    monkeypatch.setattr(core, "_commandController_", object())
    with pytest.raises(AttributeError):
        core.createCommand("AddLayer", core.createPipingTovix())
    assert constructed == []


def test_a_failing_command_propagates(ready):
    model = core.createPipingTovix()
    command = core.createCommand("AddLayer", model)
    core._commandController_.model = None
    with pytest.raises(InvalidOperationException):
        core.executeCommand(command)
    assert layer_names(model) == ["0"]
