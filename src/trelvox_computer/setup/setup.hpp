// Set-up against an installation, settings lookup and library loading.
#pragma once

#include "host/host.hpp"

namespace setup {
using host::Module;
using host::Ref;

Ref setup_trelvox_computer(const Module& m, PyObject* quendra_installation_directory,
                           PyObject* trelvoxModule);
Ref load_dll(const Module& m, PyObject* dllname);
Ref load_dll_c(const Module& m, PyObject* dllname);
Ref FindSolverPaths(const Module& m, PyObject* settings);
Ref FindDataProjectPaths(const Module& m, PyObject* dataSources);
}  // namespace setup
