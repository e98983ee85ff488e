"""What the two solver classes share: the solver program run as a process.

Trelvox.PipeStress.Core and Trelvox.Aster.Core build on it.
"""

import json
import os
import subprocess

from trelvox_standin.System import (
    ArgumentNullException,
    ObjectDisposedException,
)
from trelvox_standin.System.IO import FileNotFoundException

__all__ = ["SolverProcess"]


class SolverProcess:
    """A solver program run in the directory of its input file.

    Run() returns the program's exit code; the program's output is kept in
    `Output`. `ResultFile` names the results a successful run leaves.
    """

    def __init__(self, solverPath, model, inputFileName, thfFileName):
        for name, value in (("solverPath", solverPath), ("model", model),
                            ("inputFileName", inputFileName)):
            if value is None:
                raise ArgumentNullException(name)
        self.SolverPath = os.fspath(solverPath)
        self.Model = model
        self._input = os.fspath(inputFileName)
        self.ThfFileName = os.fspath(thfFileName) if thfFileName is not None else ""
        self.RunDirectory = os.path.dirname(os.path.abspath(self._input))
        self._ignore_warnings = False
        self.Output = ""
        self.ExitCode = None
        self.IsDisposed = False

    @property
    def IgnoreWarnings(self):
        return self._ignore_warnings

    @IgnoreWarnings.setter
    def IgnoreWarnings(self, value):
        # A System.Boolean property: the bridge converts no int (not even 0
        # or 1) to it.
        if type(value) is not bool:
            raise TypeError("'%s' value cannot be converted to System.Boolean"
                            % type(value).__name__)
        self._ignore_warnings = value

    @property
    def ResultFile(self):
        stem = os.path.splitext(os.path.basename(self._input))[0]
        name = os.path.basename(self.SolverPath)
        return os.path.join(self.RunDirectory, "%s.%s.res" % (stem, name))

    def _check_alive(self):
        if self.IsDisposed:
            raise ObjectDisposedException(type(self).__name__)

    def _run(self, input_file):
        self._check_alive()
        # The program runs in the run directory: relative paths would move.
        thf = os.path.abspath(self.ThfFileName) if self.ThfFileName else ""
        command = [self.SolverPath, os.path.abspath(input_file), thf]
        if self._ignore_warnings:
            command.append("--ignore-warnings")
        try:
            done = subprocess.run(command, cwd=self.RunDirectory, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, universal_newlines=True)
        except FileNotFoundError:
            raise FileNotFoundException(
                "The solver '%s' was not found." % self.SolverPath, self.SolverPath) from None
        self.Output = done.stdout
        self.ExitCode = done.returncode
        return done.returncode

    def _read_results(self):
        with open(self.ResultFile, encoding="utf-8") as f:
            return json.load(f)

    def Dispose(self):
        self.IsDisposed = True
