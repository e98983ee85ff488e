#include "trelvox_core/binding.hpp"

namespace core {
namespace {

bool count_error(const Function& f, Py_ssize_t given) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 f.name, "exactly", static_cast<Py_ssize_t>(f.arity), f.arity == 1 ? "" : "s",
                 given);
    return false;
}

// The three functions without parameters: keywords are refused first.
bool bind_none(const Function& f, Py_ssize_t nargs, Py_ssize_t nkw) {
    if (nkw) {
        PyErr_Format(PyExc_TypeError, "%.200s() %s", f.name, "takes no keyword arguments");
        return false;
    }
    if (nargs) {
        PyErr_Format(PyExc_TypeError, "%.200s() %s (%zd given)", f.name, "takes no arguments",
                     nargs);
        return false;
    }
    return true;
}

Py_ssize_t param_index(const Function& f, PyObject* keyword) {
    for (std::size_t i = 0; i < f.arity; ++i)
        if (PyUnicode_CompareWithASCIIString(keyword, f.params[i]) == 0)
            return static_cast<Py_ssize_t>(i);
    return -1;
}

// Fills `bound` from positional arguments, then from keywords of the same
// name; a keyword that fills nothing is an error before any missing one.
bool bind(const Function& f, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
          PyObject** bound) {
    const Py_ssize_t arity = static_cast<Py_ssize_t>(f.arity);
    const Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    if (arity == 0) return bind_none(f, nargs, nkw);
    if (nargs > arity) return count_error(f, nargs);
    for (Py_ssize_t i = 0; i < nargs; ++i) bound[i] = args[i];
    for (Py_ssize_t i = nargs; i < arity; ++i) bound[i] = nullptr;
    for (Py_ssize_t k = 0; k < nkw; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", f.name);
            return false;
        }
        Py_ssize_t i = param_index(f, keyword);
        if (i >= nargs) {
            bound[i] = args[nargs + k];
            continue;
        }
        if (i >= 0)
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         f.name, keyword);
        else
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", f.name,
                         keyword);
        return false;
    }
    for (Py_ssize_t i = nargs; i < arity; ++i)
        if (!bound[i]) return count_error(f, i);
    return true;
}

// The module's namespace, fetched once: the module lives for the process
// and keeps its dict object (whose contents are still read at each use).
PyObject* namespace_of(PyObject* module) {
    static PyObject* known_module = nullptr;
    static PyObject* known_dict = nullptr;
    if (module != known_module) {
        known_dict = PyModule_GetDict(module);
        known_module = module;
    }
    return known_dict;
}

// The body behind the guard; no C++ exception leaves it.
PyObject* run(const Function& f, PyObject* module, PyObject* const* bound) {
    host::Ref result;
    host::boundary("%s(): unexpected internal error", f.name, [&] {
        host::Module m(module, namespace_of(module));
        if (f.guarded && !guard(m)) throw host::Error{};
        result = f.body(m, bound);
    });
    return result.release();
}

}  // namespace

PyObject* invoke(const Function& f, PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                 PyObject* kwnames) {
    // All arguments by position, as scripts mostly call: they are already
    // in parameter order.
    PyObject* bound_by_keyword[max_arity];
    PyObject* const* bound = args;
    if (kwnames || nargs != static_cast<Py_ssize_t>(f.arity)) {
        if (!bind(f, args, nargs, kwnames, bound_by_keyword)) return nullptr;
        bound = bound_by_keyword;
    }
    PyObject* result = run(f, module, bound);
    host::release_pending();  // what the body's frames dropped last
    return result;
}

}  // namespace core
