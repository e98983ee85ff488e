// What every public function of the module looks like from C++.
#pragma once

#include "host/host.hpp"

namespace core {

using host::Args;

// A function body: runs after binding and the set-up guard, returns a new
// reference or throws host::Error with the exception set.
using Body = host::Ref (*)(const host::Module& module, Args args);

// The set-up guard: true when `_validSetup_` is true; otherwise false with
// OSError (or the error of reading the global) set.
bool guard(const host::Module& module);

}  // namespace core
