// The module object: multi-phase initialisation, globals and enumeration.
#include "product/globals.hpp"
#include "trelvox_core/table.hpp"

#include <vector>

namespace {

namespace global = product::global;

constexpr const char* qualified_name = "trelvox_computer.trelvox_core";

// The module supports one interpreter and one module object per process.
struct Process {
    const void* interpreter = nullptr;  // the first importer's, see current_interpreter()
    PyObject* module = nullptr;         // the module made by the create step
    PyObject* initialised = nullptr;    // the module the exec step has filled
};
Process process;

// What tells the running interpreter from every other in this process.
// CPython: its module table, of which the first importer's is held here for
// good, so that no later interpreter (a sub-interpreter, or one started
// again after Py_FinalizeEx, which may even reuse the state's address) can
// have one at the same address.  PyPy runs one interpreter per process.
const void* current_interpreter() {
#ifdef PYPY_VERSION
    return PyThreadState_Get()->interp;
#else
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    if (!process.interpreter) Py_INCREF(modules);  // never released
    return modules;
#endif
}

// Copies spec.<from> to module.<to>; a missing attribute is skipped.
void copy_from_spec(PyObject* spec, PyObject* module, const char* from, const char* to,
                    bool skip_none = false) {
    PyObject* value = PyObject_GetAttrString(spec, from);
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw host::Error{};
        PyErr_Clear();
        return;
    }
    host::Ref owned = host::Ref::steal(value);
    if (skip_none && value == Py_None) return;
    host::check(PyObject_SetAttrString(module, to, value));
}

PyObject* create(PyObject* spec, PyModuleDef*) {
    const void* interpreter = current_interpreter();
    if (process.interpreter && interpreter != process.interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    process.interpreter = interpreter;
    if (process.module) return host::Ref::borrow(process.module).release();
    host::Ref module;
    host::boundary("%s: unexpected internal error", "trelvox_core", [&] {
        host::Ref name = host::getattr(spec, "name");
        module = host::check(PyModule_NewObject(name.get()));
        copy_from_spec(spec, module.get(), "loader", "__loader__");
        copy_from_spec(spec, module.get(), "origin", "__file__");
        copy_from_spec(spec, module.get(), "parent", "__package__");
        copy_from_spec(spec, module.get(), "submodule_search_locations", "__path__", true);
        // PyPy's new modules carry the module type's docstring.
        host::setattr(module.get(), "__doc__", Py_None);
        process.module = host::Ref(module).release();  // kept for the process
    });
    host::release_pending();
    return module.release();
}

// sys.version_info[index] as a C long.
long version_part(PyObject* version, Py_ssize_t index) {
    long part = PyLong_AsLong(host::check(PySequence_GetItem(version, index)).get());
    if (part == -1 && PyErr_Occurred()) throw host::Error{};
    return part;
}

void warn_on_version_mismatch() {
    host::Ref version = host::Ref::borrow(PySys_GetObject("version_info"));
    if (!version) host::raise(PyExc_RuntimeError, "sys.version_info is missing");
    // Each part checked before the next is read: no C API call runs with
    // an exception pending.
    long major = version_part(version.get(), 0);
    long minor = version_part(version.get(), 1);
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return;
    host::check(PyErr_WarnFormat(
        PyExc_RuntimeWarning, 1, "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
        PY_MAJOR_VERSION, PY_MINOR_VERSION, qualified_name, "does not match",
        static_cast<int>(major), static_cast<int>(minor)));
}

// True when the module was not registered yet and now is.
bool register_module(PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    host::Ref key = host::text(qualified_name);
    if (host::check(PyDict_Contains(modules, key.get()))) return false;
    host::check(PyDict_SetItem(modules, key.get(), module));
    return true;
}

// Takes back what register_module did, unless something else has since
// taken the name; called with the exec step's error pending.
void unregister_module(PyObject* module) {
    host::boundary("%s: unexpected internal error", "trelvox_core", [&] {
        host::clean_up_pending([&] {
            PyObject* modules = PyImport_GetModuleDict();  // borrowed
            host::Ref key = host::text(qualified_name);
            PyObject* registered = PyDict_GetItemWithError(modules, key.get());  // borrowed
            if (registered == module) host::check(PyDict_DelItem(modules, key.get()));
            else if (!registered && PyErr_Occurred()) throw host::Error{};
        });
    });
}

void import_modules(const host::Module& m) {
    host::Ref enum_module = host::check(PyImport_ImportModule("enum"));
    m.set(global::Enum, host::getattr(enum_module.get(), global::Enum.text));
    for (const host::Global* module : global::modules)
        m.set(*module, host::check(PyImport_ImportModule(module->text)));
}

// class TrelvoxModule(Enum), with the members product::enumeration lists.
void create_enumeration(const host::Module& m) {
    std::vector<host::Ref> members;
    for (const auto& member : product::enumeration::members)
        members.push_back(host::tuple(host::text(member.name), host::integer(member.value)));
    host::Ref name = host::text(global::TrelvoxModule.text);
    host::Ref enumeration = host::call_keywords(
        m.get(global::Enum).get(), {},
        {{"value", name}, {"names", host::tuple(members)},
         {"module", host::text(qualified_name)}, {"qualname", name}});
    m.set(global::TrelvoxModule, enumeration);
}

host::Ref initial_value(const global::State& state) {
    switch (state.initial) {
        case global::Initial::False: return host::boolean(false);
        case global::Initial::None: return host::none();
        case global::Initial::EmptyList: return host::check(PyList_New(0));
        case global::Initial::Text: return host::text(state.text_value);
    }
    return host::none();
}

void create_globals(const host::Module& m) {
    for (const global::State* state : global::state) m.set(*state, initial_value(*state));
}

int exec(PyObject* module) {
    if (process.initialised) {
        if (process.initialised == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'trelvox_core' has already been imported. Re-initialisation is "
                        "not supported.");
        return -1;
    }
    bool registered = false;
    const bool done = host::boundary("%s: unexpected internal error", "trelvox_core", [&] {
        host::Module m(module);
        warn_on_version_mismatch();
        registered = register_module(module);
        import_modules(m);
        create_enumeration(m);
        create_globals(m);
        if (!core::add_functions(module, host::text(qualified_name).get())) throw host::Error{};
    });
    if (!done) {
        // A half-initialised module stays nowhere: a later import starts
        // afresh, under the name it is then given.
        if (registered) unregister_module(module);
        if (process.module == module) {
            process.module = nullptr;
            Py_DECREF(module);
        }
    }
    host::release_pending();
    if (!done) return -1;
    process.initialised = module;
    return 0;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "trelvox_core", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit_trelvox_core(void) { return PyModuleDef_Init(&definition); }
