"""Trelvox.Quendra.Core custom commands, run through the command controller."""
import pytest



@pytest.fixture
def model(Core):
    model = Core.Model()
    model.Layers.Add(Core.Layer("0"))
    return model


def run(Core, controller, model, name, save=False, reload=False):
    command = Core.CustomCommand(model, name)
    command.NeedToSaveModelAfterCommand = save
    command.NeedToReloadModelAfterCommand = reload
    controller.model = model
    controller.AddCommand(command)
    return command


def test_commands_change_the_model(Core, controller, model):
    for name in ["AddNode", "AddNode", "AddLayer", "AddNode", "AddLayer"]:
        run(Core, controller, model, name)
    assert model.Nodes == (10, 20, 30)
    assert [layer.Name for layer in model.Layers] == ["0", "1", "2"]
    model._nodes = [7, 3, 99]
    run(Core, controller, model, "RenumberNodes")
    assert model.Nodes == (10, 20, 30)


def test_a_command_runs_on_the_controllers_model(Core, controller, model):
    other = Core.Model()
    command = Core.CustomCommand(model, "AddNode")
    command.NeedToSaveModelAfterCommand = command.NeedToReloadModelAfterCommand = False
    controller.model = other
    controller.AddCommand(command)
    assert other.Nodes == (10,) and model.Nodes == () and command.Model is model


def test_new_commands_save_and_reload(Core, controller, model, tmp_path):
    path = tmp_path / "a.tovix"
    model.SaveToFile(str(path))
    command = Core.CustomCommand(model, "AddLayer")
    assert command.NeedToSaveModelAfterCommand and command.NeedToReloadModelAfterCommand
    controller.model = model
    controller.AddCommand(command)
    on_disk = Core.Model()
    on_disk.LoadFromFile(str(path))
    assert [layer.Name for layer in on_disk.Layers] == ["0", "1"]


@pytest.mark.parametrize("save, reload, layers_in_memory, layers_on_disk", [
    (False, False, ["0", "1"], ["0"]),
    (True, False, ["0", "1"], ["0", "1"]),
    (False, True, ["0"], ["0"]),  # reloading without saving drops the change
])
def test_the_flags_decide_saving_and_reloading(Core, controller, model, tmp_path, save, reload,
                                               layers_in_memory, layers_on_disk):
    path = tmp_path / "a.tovix"
    model.SaveToFile(str(path))
    run(Core, controller, model, "AddLayer", save=save, reload=reload)
    assert [layer.Name for layer in model.Layers] == layers_in_memory
    on_disk = Core.Model()
    on_disk.LoadFromFile(str(path))
    assert [layer.Name for layer in on_disk.Layers] == layers_on_disk


def test_saving_needs_a_model_with_a_file(Core, controller, model):
    from System import InvalidOperationException
    with pytest.raises(InvalidOperationException):
        run(Core, controller, model, "AddLayer", save=True)
    assert model.Layers.Count == 2  # the command itself ran


def test_a_command_needs_a_current_model(Core, controller, model):
    from System import InvalidOperationException
    command = Core.CustomCommand(model, "AddLayer")
    with pytest.raises(InvalidOperationException):
        controller.AddCommand(command)
    assert model.Layers.Count == 1


@pytest.mark.parametrize("model_arg, name, error", [
    ("model", "NoSuchCommand", "ArgumentException"),
    ("model", "addlayer", "ArgumentException"),
    ("model", None, "ArgumentNullException"),
    (None, "AddLayer", "ArgumentNullException"),
    ("text", "AddLayer", "ArgumentException"),
])
def test_constructor_refuses_bad_arguments(Core, model, model_arg, name, error):
    import System
    argument = {"model": model, "text": "AddLayer", None: None}[model_arg]
    with pytest.raises(getattr(System, error)):
        Core.CustomCommand(argument, name)


def test_flags_take_only_booleans(Core, model):
    command = Core.CustomCommand(model, "AddNode")
    with pytest.raises(TypeError):
        command.NeedToSaveModelAfterCommand = 0
    with pytest.raises(TypeError):
        command.NeedToReloadModelAfterCommand = None
    assert command.NeedToSaveModelAfterCommand is True
    assert command.NeedToReloadModelAfterCommand is True
