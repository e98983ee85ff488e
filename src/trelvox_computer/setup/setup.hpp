// Set-up against an installation, settings lookup and library loading.
#pragma once

#include "trelvox_core/function.hpp"

namespace setup {
using core::Args;
using host::Module;
using host::Ref;

Ref setup_trelvox_computer(const Module& m, Args a);
Ref load_dll(const Module& m, Args a);
Ref load_dll_c(const Module& m, Args a);
Ref FindSolverPaths(const Module& m, Args a);
Ref FindDataProjectPaths(const Module& m, Args a);
}  // namespace setup
