// The calling convention shared by all public functions.
#pragma once

#include "trelvox_core/table.hpp"

namespace core {

// Binds the arguments of a vectorcall to the row's parameters, applies the
// set-up guard when the row asks for it, and runs the body.  Returns a new
// reference, or NULL with the exception set; no C++ exception leaves it.
PyObject* invoke(const Function& f, PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames);

}  // namespace core
