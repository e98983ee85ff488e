// JSON descriptions of .NET objects, and where a class lives.
#pragma once

#include "trelvox_core/function.hpp"

namespace inspection {
using core::Args;
using host::Module;
using host::Ref;

Ref inspectClass(const Module& m, Args a);
Ref findNameSpaceAndAssembly(const Module& m, Args a);
}  // namespace inspection
