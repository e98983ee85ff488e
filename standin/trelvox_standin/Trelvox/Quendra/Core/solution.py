"""The solution of a solver run: its results file, kept open until Dispose."""

import json

from trelvox_standin.System import (
    ArgumentNullException,
    FormatException,
    ObjectDisposedException,
)
from trelvox_standin.System.IO import FileNotFoundException

__all__ = ["Solution"]


class Solution:
    """Solution(study, solver): the results that `solver` left in its ResultFile.

    The solution owns the solver from now on: Dispose() closes the results
    file and disposes of the solver.
    """

    def __init__(self, study, solver):
        if solver is None:
            raise ArgumentNullException("solver")
        path = solver.ResultFile
        try:
            self._file = open(path, "r", encoding="utf-8")
        except FileNotFoundError:
            raise FileNotFoundException("Could not find file '%s'." % path, path) from None
        try:
            self._results = json.load(self._file)
        except ValueError as e:
            self._file.close()
            raise FormatException("'%s' holds no results: %s" % (path, e)) from None
        self.Study = study
        self.Solver = solver
        self.FileName = path
        self.IsDisposed = False

    def GetResult(self, name):
        """A value of the results, such as "nodes" or "warnings"."""
        if self.IsDisposed:
            raise ObjectDisposedException("Solution")
        return self._results[name]

    @property
    def ResultNames(self):
        if self.IsDisposed:
            raise ObjectDisposedException("Solution")
        return tuple(self._results)

    def Dispose(self):
        if self.IsDisposed:
            return
        self.IsDisposed = True
        self._file.close()
        self._results = None
        self.Solver.Dispose()

    def __del__(self):
        # A solution dropped without Dispose releases its file handle when
        # collected, as a .NET finalizer does.
        results = getattr(self, "_file", None)
        if results is not None:
            results.close()

    def __repr__(self):
        state = "disposed" if self.IsDisposed else self.FileName
        return "<Solution %s>" % state
