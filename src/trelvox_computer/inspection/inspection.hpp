// JSON descriptions of .NET objects, and where a class lives.
#pragma once

#include "host/host.hpp"

namespace inspection {
using host::Args;
using host::Module;
using host::Ref;

Ref inspectClass(const Module& m, Args a);
Ref findNameSpaceAndAssembly(const Module& m, Args a);
}  // namespace inspection
