#include "host/host.hpp"

#include <unordered_map>

namespace host {

PyObject* name(const char* text) {
    // Keyed by address: the names are string literals of this module.  The
    // table is only touched with the interpreter lock held.
    static std::unordered_map<const char*, PyObject*> interned;
    auto found = interned.find(text);
    if (found != interned.end()) return found->second;
    PyObject* made = PyUnicode_InternFromString(text);
    if (!made) throw Error{};
    interned.emplace(text, made);  // kept for the life of the process
    return made;
}

Ref none() { return Ref::borrow(Py_None); }

Ref boolean(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref text(std::string_view value) {
    return check(PyUnicode_FromStringAndSize(value.data(),
                                             static_cast<Py_ssize_t>(value.size())));
}

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw Error{};
}

Ref vectorcall(PyObject* callable, PyObject** argv_after_slot, std::size_t nargs) {
    return check(PyObject_Vectorcall(callable, argv_after_slot,
                                     nargs | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

Ref vectorcall_method(const char* method, PyObject** argv, std::size_t nargs_with_self) {
    return check(PyObject_VectorcallMethod(name(method), argv, nargs_with_self, nullptr));
}

Ref call_keywords(PyObject* callable, std::initializer_list<const char*> names,
                  std::initializer_list<PyObject*> values) {
    Ref kwargs = check(PyDict_New());
    auto value = values.begin();
    for (const char* key : names) check(PyDict_SetItem(kwargs.get(), name(key), *value++));
    Ref args = check(PyTuple_New(0));
    return check(PyObject_Call(callable, args.get(), kwargs.get()));
}

Ref call_keywords(PyObject* callable, std::initializer_list<PyObject*> args,
                  std::initializer_list<const char*> names,
                  std::initializer_list<PyObject*> values) {
    Ref positional = check(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    Py_ssize_t i = 0;
    for (PyObject* arg : args) {
        Py_INCREF(arg);
        PyTuple_SET_ITEM(positional.get(), i++, arg);
    }
    Ref kwargs = check(PyDict_New());
    auto value = values.begin();
    for (const char* key : names) check(PyDict_SetItem(kwargs.get(), name(key), *value++));
    return check(PyObject_Call(callable, positional.get(), kwargs.get()));
}

Ref getattr(PyObject* object, const char* attribute) {
    return check(PyObject_GetAttr(object, name(attribute)));
}

void setattr(PyObject* object, const char* attribute, PyObject* value) {
    check(PyObject_SetAttr(object, name(attribute), value));
}

bool truth(PyObject* value) { return check(PyObject_IsTrue(value)) != 0; }

// `a == b` as Python evaluates it: no identity shortcut, then the truth value.
bool equal(PyObject* a, PyObject* b) {
    return truth(check(PyObject_RichCompare(a, b, Py_EQ)).get());
}

bool not_equal(PyObject* a, PyObject* b) {
    return truth(check(PyObject_RichCompare(a, b, Py_NE)).get());
}

bool is_instance(PyObject* object, PyObject* cls) {
    return check(PyObject_IsInstance(object, cls)) != 0;
}

bool discard_if_exception() {
    if (!PyErr_ExceptionMatches(PyExc_Exception)) return false;
    PyErr_Clear();
    return true;
}

PendingError::PendingError() {
    PyErr_Fetch(&type_, &value_, &traceback_);
    PyErr_NormalizeException(&type_, &value_, &traceback_);
    if (traceback_ && value_) PyException_SetTraceback(value_, traceback_);
    PyErr_GetExcInfo(&handled_[0], &handled_[1], &handled_[2]);
    Py_XINCREF(type_);
    Py_XINCREF(value_);
    Py_XINCREF(traceback_);
    PyErr_SetExcInfo(type_, value_, traceback_);  // steals the three
}

PendingError::~PendingError() {
    PyErr_SetExcInfo(handled_[0], handled_[1], handled_[2]);  // steals the three
    Py_XDECREF(type_);
    Py_XDECREF(value_);
    Py_XDECREF(traceback_);
}

void PendingError::restore() {
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
}

void PendingError::chain() {
    if (!value_) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && value != value_ && PyExceptionInstance_Check(value)) {
        // Walk the new exception's chain: done if the held one is on it,
        // else it goes at the end, where Python's raise would have put it.
        PyObject* link = value;
        for (int depth = 0; depth < 1000; ++depth) {
            PyObject* context = PyException_GetContext(link);  // new reference
            if (!context) {
                PyException_SetContext(link, value_);  // steals
                value_ = nullptr;
                break;
            }
            Py_DECREF(context);  // the chain keeps it alive
            if (context == value_ || context == value) break;
            link = context;
        }
    }
    PyErr_Restore(type, value, traceback);
}

static PyObject* builtins_dict() {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (!builtins) throw Error{};
    return builtins;
}

Ref Module::get(const char* global) const {
    PyObject* key = name(global);
    PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(module_), key);
    if (!found && !PyErr_Occurred()) found = PyDict_GetItemWithError(builtins_dict(), key);
    if (found) return Ref::borrow(found);
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    throw Error{};
}

void Module::set(const char* global, PyObject* value) const {
    check(PyDict_SetItem(PyModule_GetDict(module_), name(global), value));
}

std::vector<Ref> Module::import_from(const char* space,
                                     std::initializer_list<const char*> items) const {
    Ref fromlist = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (const char* item : items) {
        PyObject* n = name(item);
        Py_INCREF(n);
        PyTuple_SET_ITEM(fromlist.get(), i++, n);
    }
    // Through builtins.__import__, as an import statement would go, so an
    // import hook installed by a script sees the module's imports too.
    PyObject* import = PyDict_GetItemWithError(builtins_dict(), name("__import__"));
    if (!import) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "__import__ not found");
        throw Error{};
    }
    Ref level = check(PyLong_FromLong(0));
    Ref loaded = host::call(import, name(space), PyModule_GetDict(module_), Py_None,
                      fromlist, level);
    std::vector<Ref> found;
    found.reserve(items.size());
    for (const char* item : items) {
        PyObject* n = name(item);
        PyObject* value = PyObject_GetAttr(loaded.get(), n);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw Error{};
            PyErr_Clear();
            PyErr_Format(PyExc_ImportError, "cannot import name %S", n);
            throw Error{};
        }
        found.push_back(Ref::steal(value));
    }
    return found;
}

Ref Module::import_from(const char* space, const char* item) const {
    return std::move(import_from(space, {item}).front());
}

}  // namespace host
