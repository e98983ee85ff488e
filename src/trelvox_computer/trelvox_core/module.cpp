// The module object: multi-phase initialisation, globals and enumeration.
#include "trelvox_core/table.hpp"

#include <new>

namespace {

// Used as the sys.modules key, in the version warning, as the enumeration's module and for
// add_functions.
constexpr const char* qualified_name = "trelvox_computer.trelvox_core";

// The module supports one interpreter and one module object per process.
struct Process {
    bool interpreter_known = false;
    int64_t interpreter = 0;
    PyObject* module = nullptr;       // the module made by the create step
    // Set only after exec succeeds in full, so a failed exec leaves it null and the next import
    // re-runs exec on the same object create hands back.
    PyObject* initialised = nullptr;  // the module the exec step has filled
};
Process process;

int64_t current_interpreter() {
#ifdef PYPY_VERSION
    // PyPy runs one interpreter per process.  (PyInterpreterState_GetID
    // exists from PyPy 7.3.10 on.)
    return 0;
#else
    // IDs are compared, so an import from a second interpreter after the first gets ImportError
    // from create.
    return PyInterpreterState_GetID(PyInterpreterState_Get());
#endif
}

// Copies spec.<from> to module.<to>; a missing attribute is skipped.
void copy_from_spec(PyObject* spec, PyObject* module, const char* from, const char* to,
                    bool skip_none = false) {
    // An AttributeError is cleared and that copy skipped; any other error propagates as
    // host::Error.
    PyObject* value = PyObject_GetAttrString(spec, from);
    if (!value) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw host::Error{};
        PyErr_Clear();
        return;
    }
    host::Ref owned = host::Ref::steal(value);
    // With skip_none, a None value leaves __path__ unset on the module.
    if (skip_none && value == Py_None) return;
    host::check(PyObject_SetAttrString(module, to, value));
}

HOST_HOLDS_FORCED_UNWIND
PyObject* create(PyObject* spec, PyModuleDef*) {
    int64_t interpreter = current_interpreter();
    if (process.interpreter_known && interpreter != process.interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    process.interpreter_known = true;
    process.interpreter = interpreter;
    // A later create in the same interpreter gets the very same object, with a new reference.
    if (process.module) return host::Ref::borrow(process.module).release();
    try {
        host::Ref name = host::getattr(spec, "name");
        host::Ref module = host::check(PyModule_NewObject(name.get()));
        copy_from_spec(spec, module.get(), "loader", "__loader__");
        copy_from_spec(spec, module.get(), "origin", "__file__");
        copy_from_spec(spec, module.get(), "parent", "__package__");
        copy_from_spec(spec, module.get(), "submodule_search_locations", "__path__", true);
        // PyPy's new modules carry the module type's docstring.
        host::setattr(module.get(), "__doc__", Py_None);
        // An extra reference is kept in process.module, so the object outlives every other holder.
        process.module = host::Ref(module).release();  // kept for the process
        return module.release();
    } catch (const host::Error&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        // PyErr_NoMemory sets MemoryError and returns NULL, which is the failure create must give.
        return PyErr_NoMemory();
    } HOST_PASS_FORCED_UNWIND catch (...) {
        // Reported below: a catch-all runs nothing in the interpreter.
    }
    PyErr_SetString(PyExc_SystemError, "trelvox_core: unexpected internal error");
    return nullptr;
}

// sys.version_info[index] as a C long.
long version_part(PyObject* version, Py_ssize_t index) {
    // -1 is also a valid value, so only -1 with an error set counts as failure.
    long part = PyLong_AsLong(host::check(PySequence_GetItem(version, index)).get());
    if (part == -1 && PyErr_Occurred()) throw host::Error{};
    return part;
}

void warn_on_version_mismatch() {
    // PySys_GetObject returns a borrowed reference, and NULL without setting an error, hence the
    // explicit raise.
    host::Ref version = host::Ref::borrow(PySys_GetObject("version_info"));
    if (!version) host::raise(PyExc_RuntimeError, "sys.version_info is missing");
    // Each part checked before the next is read: no C API call runs with
    // an exception pending.
    long major = version_part(version.get(), 0);
    long minor = version_part(version.get(), 1);
    // Only major and minor are compared, so 3.11.2 against a 3.11 build passes; a mismatch only
    // warns, unless warnings are errors, in which case check throws and the import fails.
    if (major == PY_MAJOR_VERSION && minor == PY_MINOR_VERSION) return;
    host::check(PyErr_WarnFormat(
        PyExc_RuntimeWarning, 1, "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
        PY_MAJOR_VERSION, PY_MINOR_VERSION, qualified_name, "does not match",
        static_cast<int>(major), static_cast<int>(minor)));
}

void register_module(PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();  // borrowed
    host::Ref key = host::text(qualified_name);
    // An existing sys.modules entry under the key is left as it is.
    if (!host::check(PyDict_Contains(modules, key.get())))
        host::check(PyDict_SetItem(modules, key.get(), module));
}

void import_modules(const host::Module& m) {
    host::Ref enum_module = host::check(PyImport_ImportModule("enum"));
    // Enum is stored as a global because create_enumeration reads it back from the module.
    m.set("Enum", host::getattr(enum_module.get(), "Enum"));
    // Any failed import, clr and pythoncom included, fails the whole exec.
    for (const char* name : {"os", "clr", "ctypes", "pythoncom", "json", "threading", "shutil",
                             "tempfile", "uuid"})
        m.set(name, host::check(PyImport_ImportModule(name)));
}

// class TrelvoxModule(Enum): All = -1; Quendra = 0; Zorvane = 1
void create_enumeration(const host::Module& m) {
    host::Ref members = host::check(
        Py_BuildValue("((si)(si)(si))", "All", -1, "Quendra", 0, "Zorvane", 1));
    // Enum's functional form with module and qualname given, so the class reports the qualified
    // module rather than enum's.
    host::Ref enumeration = host::call_keywords(
        m.get("Enum").get(), {"value", "names", "module", "qualname"},
        {host::text("TrelvoxModule").get(), members.get(), host::text(qualified_name).get(),
         host::text("TrelvoxModule").get()});
    m.set("TrelvoxModule", enumeration);
}

void create_globals(const host::Module& m) {
    // Starts false, so every guarded function raises OSError until set-up marks it valid.
    m.set("_validSetup_", Py_False);
    m.set("_settingsPath_",
          host::text("C:\\ProgramData\\Trelvox\\Quendra\\Settings\\Quendra.settings"));
    m.set("_dataSourcesPath_",
          host::text("C:\\ProgramData\\Trelvox\\Quendra\\Settings\\DataSources.settings"));
    for (const char* name : {"_CultureInfo_", "_exePath_", "_dllPath_", "_Aster_", "_PipeStress_"})
        m.set(name, Py_None);
    // _dlls_ alone starts as an empty list; the other globals start as None.
    m.set("_dlls_", host::check(PyList_New(0)));
    for (const char* name : {"_Solution_", "_dataPath_", "_projectPath_", "_Application_",
                             "_commandController_", "_tempDirectory_"})
        m.set(name, Py_None);
}

HOST_HOLDS_FORCED_UNWIND
int exec(PyObject* module) {
    if (process.initialised) {
        // The module create handed back again is already filled, so exec succeeds without redoing
        // any step; any other module object is refused.
        if (process.initialised == module) return 0;
        PyErr_SetString(PyExc_RuntimeError,
                        "Module 'trelvox_core' has already been imported. Re-initialisation is "
                        "not supported.");
        return -1;
    }
    bool unexpected = false;
    try {
        host::Module m(module);
        warn_on_version_mismatch();
        register_module(module);
        import_modules(m);
        create_enumeration(m);
        create_globals(m);
        // add_functions reports failure through its return value rather than by throwing.
        if (!core::add_functions(module, host::text(qualified_name).get())) return -1;
    } catch (const host::Error&) {
        return -1;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return -1;
    } HOST_PASS_FORCED_UNWIND catch (...) {
        unexpected = true;  // reported below: a catch-all runs nothing in the interpreter
    }
    if (unexpected) {
        PyErr_SetString(PyExc_SystemError, "trelvox_core: unexpected internal error");
        return -1;
    }
    process.initialised = module;
    return 0;
}

// The interpreter calls create with the spec, then exec on the module create returned.
PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

// No per-module state and no method table: the functions are attached by add_functions during
// exec.
PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "trelvox_core", nullptr, 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace

// Returns the definition for multi-phase initialisation; no module object exists until create
// runs.
PyMODINIT_FUNC PyInit_trelvox_core(void) { return PyModuleDef_Init(&definition); }
