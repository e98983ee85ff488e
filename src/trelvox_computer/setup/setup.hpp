// Set-up against an installation, settings lookup and library loading.
#pragma once

#include "host/host.hpp"

namespace setup {
using host::Args;
using host::Module;
using host::Ref;

Ref setup_trelvox_computer(const Module& m, Args a);
Ref load_dll(const Module& m, Args a);
Ref load_dll_c(const Module& m, Args a);
Ref FindSolverPaths(const Module& m, Args a);
Ref FindDataProjectPaths(const Module& m, Args a);
}  // namespace setup
