// JSON descriptions of .NET objects, and where a class lives.
#pragma once

#include "host/host.hpp"

namespace inspection {
using host::Module;
using host::Ref;

Ref inspectClass(const Module& m, PyObject* instance, PyObject* indent);
Ref findNameSpaceAndAssembly(const Module& m, PyObject* className);
}  // namespace inspection
