// Solve entry points, solver runs and the file-system helpers.
#pragma once

#include "host/host.hpp"

namespace solving {
using host::Args;
using host::Module;
using host::Ref;

Ref solve(const Module& m, Args a);
Ref disposeSolution(const Module& m, Args a);
Ref solvePipingModel(const Module& m, Args a);
Ref solveStructureModel(const Module& m, Args a);
Ref PipeStressSolve(const Module& m, Args a);  // _PipeStressSolve
Ref AsterSolve(const Module& m, Args a);       // _AsterSolve
Ref find_first_file(const Module& m, Args a);
Ref copyDirectoryToTemp(const Module& m, Args a);
}  // namespace solving
