"""Custom commands: named operations on a model.

    "AddLayer"       adds a layer named by the smallest free number ("1", ...)
    "AddNode"        appends a node numbered 10 past the last one (10 first)
    "RenumberNodes"  renumbers the nodes 10, 20, 30, ... in their order

A command runs on the current model of the CommandController it is added
to, which then saves and/or reloads that model as the command's two flags
ask (both are on for a new command).
"""

from trelvox_standin.System import (
    ArgumentException,
    ArgumentNullException,
    InvalidOperationException,
)

from .models import Layer, Model

__all__ = ["CustomCommand", "COMMAND_NAMES"]

NODE_STEP = 10


def _add_layer(model):
    number = 0
    while model.Layers.Contains(str(number)):
        number += 1
    model.Layers.Add(Layer(str(number)))


def _add_node(model):
    model._nodes.append(model._nodes[-1] + NODE_STEP if model._nodes else NODE_STEP)


def _renumber_nodes(model):
    model._nodes = [NODE_STEP * (i + 1) for i in range(len(model._nodes))]


_COMMANDS = {
    "AddLayer": _add_layer,
    "AddNode": _add_node,
    "RenumberNodes": _renumber_nodes,
}
COMMAND_NAMES = tuple(_COMMANDS)


class CustomCommand:
    def __init__(self, model, name):
        if model is None:
            raise ArgumentNullException("model")
        if name is None:
            raise ArgumentNullException("name")
        if not isinstance(model, Model):
            raise ArgumentException("A custom command needs a Model.", "model")
        if name not in _COMMANDS:
            raise ArgumentException("Unknown custom command '%s'." % (name,), "name")
        self._model = model
        self._name = name
        self._reload = True
        self._save = True

    @property
    def Name(self):
        return self._name

    @property
    def Model(self):
        """The model the command was created for (it runs on the controller's)."""
        return self._model

    @property
    def NeedToReloadModelAfterCommand(self):
        return self._reload

    @NeedToReloadModelAfterCommand.setter
    def NeedToReloadModelAfterCommand(self, value):
        self._reload = _boolean(value)

    @property
    def NeedToSaveModelAfterCommand(self):
        return self._save

    @NeedToSaveModelAfterCommand.setter
    def NeedToSaveModelAfterCommand(self, value):
        self._save = _boolean(value)

    def run(self, controller):
        model = controller.model
        if model is None:
            raise InvalidOperationException("The command controller has no current model.")
        if not isinstance(model, Model):
            raise InvalidOperationException("The command controller's model is not a Model.")
        _COMMANDS[self._name](model)

    def __repr__(self):
        return "<CustomCommand %s>" % self._name


def _boolean(value):
    # The bridge converts only real booleans to System.Boolean.
    if type(value) is not bool:
        raise TypeError("a boolean is required, not %s" % type(value).__name__)
    return value
