// What every public function of the module looks like from C++.
#pragma once

#include "host/host.hpp"

namespace core {

// A function body as the table keeps it: runs after binding and the set-up
// guard with the arguments in parameter order, exactly as many as the
// function's parameters (borrowed references); returns a new reference or
// throws host::Error with the exception set.  The subsystems' bodies take
// their parameters one by one; the table adapts each (see fn()).
using Body = host::Ref (*)(const host::Module& module, PyObject* const* bound);

// The set-up guard: true when `_validSetup_` is true; otherwise false with
// OSError (or the error of reading the global) set.
bool guard(const host::Module& module);

}  // namespace core
