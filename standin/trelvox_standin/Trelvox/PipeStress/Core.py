"""Trelvox.PipeStress.Core: the PIPESTRESS solver.

PipeStressSolver runs the solver program on a ".fre" input file in the
input file's directory (see trelvox_standin.installation for the program).
"""

from trelvox_standin import solvers

__all__ = ["PipeStressSolver"]


class PipeStressSolver(solvers.SolverProcess):
    """PipeStressSolver(solverPath, model, freFileName, thfFileName or "")."""

    def __init__(self, solverPath, model, freFileName, thfFileName):
        super().__init__(solverPath, model, freFileName, thfFileName)
        self._analysis_model = None

    def Run(self):
        self._analysis_model = None
        code = self._run(self._input)
        if code == 0:
            results = self._read_results()
            # An input without records makes no analysis model.
            if results.get("records"):
                self._analysis_model = AnalysisModel(results)
        return code

    def GetAnalysisModel(self):
        """The analysis model of the last successful Run, or None."""
        self._check_alive()
        return self._analysis_model

    def Dispose(self):
        self._analysis_model = None
        super().Dispose()


class AnalysisModel:
    def __init__(self, results):
        self.NodeCount = results["nodes"]
        self.RecordCount = results["records"]

    def __repr__(self):
        return "<AnalysisModel %d node(s)>" % self.NodeCount
