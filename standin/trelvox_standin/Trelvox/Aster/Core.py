"""Trelvox.Aster.Core: the Code_Aster solver.

AsterSolver works from the model and its file: BuildAnalysisModel writes
the command file STEM.comm beside the model file, in the current thread's
culture, and Run() runs the solver program on it there.
"""

import os

from trelvox_standin import solvers
from trelvox_standin.System import InvalidOperationException, no_matching_method
from trelvox_standin.System.Threading import Thread

__all__ = ["AsterSolver"]

# Cultures that write a decimal comma; the solver program reads only points.
_DECIMAL_COMMA = frozenset(["de", "es", "fr", "it", "nl", "pt", "ru"])
TOLERANCE = 0.001


def _format_number(value, culture):
    text = repr(value)
    return text.replace(".", ",") if culture.Name.split("-")[0] in _DECIMAL_COMMA else text


class AsterSolver(solvers.SolverProcess):
    """AsterSolver(solverPath, model, modelFileName, thfFileName or "", verbose)."""

    def __init__(self, solverPath, model, modelFileName, thfFileName, verbose):
        if type(verbose) is not bool:
            raise no_matching_method("AsterSolver..ctor", solverPath, model, modelFileName,
                                     thfFileName, verbose)
        super().__init__(solverPath, model, modelFileName, thfFileName)
        self.Verbose = verbose
        stem = os.path.splitext(os.path.basename(self._input))[0]
        self.CommandFile = os.path.join(self.RunDirectory, stem + ".comm")
        self._built = False

    def BuildAnalysisModel(self, showProgress):
        """Write the command file: the number of nodes, or -1 without a model file."""
        if type(showProgress) is not bool:
            raise no_matching_method("AsterSolver.BuildAnalysisModel", showProgress)
        self._check_alive()
        if not os.path.isfile(self._input):
            return -1
        culture = Thread.CurrentThread.CurrentCulture
        nodes = list(self.Model.Nodes)
        lines = ["* Code_Aster commands for %s" % os.path.basename(self._input),
                 "CULTURE %s" % culture.Name,
                 "TOLERANCE %s" % _format_number(TOLERANCE, culture)]
        lines += ["NODE %d" % node for node in nodes]
        with open(self.CommandFile, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        self._built = True
        return len(nodes)

    def Run(self):
        self._check_alive()
        if not self._built:
            raise InvalidOperationException("The analysis model has not been built.")
        return self._run(self.CommandFile)
