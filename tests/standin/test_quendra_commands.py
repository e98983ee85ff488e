import pytest



class Recording:
    def __init__(self):
        self.seen = []

    def run(self, controller):
        self.seen.append((controller, controller.model))


def test_an_added_command_runs_on_the_current_model(controller):
    command = Recording()
    controller.model = "model A"
    controller.AddCommand(command)
    controller.model = "model B"
    controller.AddCommand(command)
    assert command.seen == [(controller, "model A"), (controller, "model B")]
    assert controller.Commands == (command, command)


def test_a_command_without_run_hook_is_only_kept(controller):
    command = object()
    controller.AddCommand(command)
    assert controller.Commands == (command,)


def test_commands_need_an_application(Core):
    from System import ArgumentNullException, InvalidOperationException
    controller = Core.CommandController()
    command = Recording()
    with pytest.raises(InvalidOperationException):
        controller.AddCommand(command)
    assert command.seen == [] and controller.Commands == ()
    with pytest.raises(ArgumentNullException):
        controller.SetApplication(None)


def test_a_null_command_is_rejected(controller):
    from System import ArgumentNullException
    with pytest.raises(ArgumentNullException):
        controller.AddCommand(None)
