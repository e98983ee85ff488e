// Solve entry points, solver runs and the file-system helpers.
#pragma once

#include "host/host.hpp"

namespace solving {
using host::Module;
using host::Ref;

// Returns _Solution_ after the run, or None when the file is missing, cannot be loaded or is
// neither a piping nor a structure model.
Ref solve(const Module& m, PyObject* filename, PyObject* solvername, PyObject* sandbox);
Ref disposeSolution(const Module& m);
Ref solvePipingModel(const Module& m, PyObject* tovix, PyObject* tovixFilename,
                     PyObject* solvername, PyObject* directory);
Ref solveStructureModel(const Module& m, PyObject* tovix, PyObject* tovixFilename,
                        PyObject* directory);
// _PipeStressSolve and _AsterSolve
Ref PipeStressSolve(const Module& m, PyObject* tovix, PyObject* tovixFilename,
                    PyObject* directory);
Ref AsterSolve(const Module& m, PyObject* tovix, PyObject* tovixFilename, PyObject* directory);
Ref find_first_file(const Module& m, PyObject* directory, PyObject* ext);
// Returns the new temporary path, or an empty string when copying raised and the exception was
// discarded.
Ref copyDirectoryToTemp(const Module& m, PyObject* directory);
}  // namespace solving
