#include "product/globals.hpp"
#include "trelvox_core/function.hpp"

namespace core {
namespace {

constexpr auto invalid_setup = host::join(
    "Invalid setup! Please call 'from trelvox_computer import setup_trelvox_computer' and set "
    "up with ",
    product::installation, " installation directory.");

}  // namespace

// Its failure is an ordinary outcome (every guarded call before set-up), so
// it reports through the return value instead of unwinding.
bool guard(const host::Module& module) {
    PyObject* valid = module.find(product::global::validSetup);
    if (!valid) return false;
    if (valid == Py_True) return true;
    if (valid != Py_False) {
        host::Ref held = host::Ref::borrow(valid);  // __bool__ may rebind the global
        int truth = PyObject_IsTrue(valid);
        if (truth < 0) return false;
        if (truth) return true;
    }
    PyErr_SetString(PyExc_OSError, invalid_setup.c_str());
    return false;
}

}  // namespace core
