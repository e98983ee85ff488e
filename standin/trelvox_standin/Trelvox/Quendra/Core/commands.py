"""Command execution against the current model."""

from trelvox_standin.System import ArgumentNullException, InvalidOperationException

__all__ = ["CommandController"]


class CommandController:
    """Runs commands on `model` for an application set with SetApplication.

    A command runs as soon as it is added, through its `run(controller)`
    hook when it has one; every added command is kept in `Commands`. Then,
    as its NeedToSaveModelAfterCommand / NeedToReloadModelAfterCommand ask,
    the current model is saved to, and/or reloaded from, the file it was
    last loaded from or saved to.
    """

    def __init__(self):
        self.model = None
        self._application = None
        self._commands = []

    def SetApplication(self, application):
        if application is None:
            raise ArgumentNullException("application")
        self._application = application

    @property
    def Application(self):
        return self._application

    @property
    def Commands(self):
        return tuple(self._commands)

    def AddCommand(self, command):
        if command is None:
            raise ArgumentNullException("command")
        if self._application is None:
            raise InvalidOperationException(
                "The command controller has no application: call SetApplication first.")
        self._commands.append(command)
        run = getattr(command, "run", None)
        if callable(run):
            run(self)
        save = getattr(command, "NeedToSaveModelAfterCommand", False)
        reload = getattr(command, "NeedToReloadModelAfterCommand", False)
        if save or reload:
            path = getattr(self.model, "FileName", None)
            if path is None:
                raise InvalidOperationException(
                    "The current model has no file to save to or reload from.")
            if save:
                self.model.SaveToFile(path)
            if reload:
                self.model.LoadFromFile(path)
