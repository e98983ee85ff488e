// Picking solver paths and data directories out of the settings documents.
#include "setup/setup.hpp"

namespace setup {
namespace {

Ref item(PyObject* container, const char* key) { return host::item(container, host::name(key)); }

// The "Value" of every setting named `setting` in the "PATH" sub-family of
// every family named `family`; every entry is visited, the last match wins.
// Lists, dicts and str are read in place where the host layer can (see
// host::for_each, host::item, host::equal), with the same steps in the
// same order as for any other types.
Ref solver_path(PyObject* settings, const char* family, const char* setting) {
    PyObject* const Name = host::name("Name");
    PyObject* const wanted_family = host::name(family);
    PyObject* const PATH = host::name("PATH");
    PyObject* const wanted_setting = host::name(setting);
    auto name_is = [&](PyObject* entry, PyObject* wanted) {
        Ref name = host::item(entry, Name);
        return host::equal(name.get(), wanted);
    };
    Ref path = host::none();
    Ref families = item(settings, "Families");
    host::for_each(families.get(), [&](PyObject* f) {
        if (!name_is(f, wanted_family)) return;
        Ref subfamilies = item(f, "SubFamilies");
        host::for_each(subfamilies.get(), [&](PyObject* sub) {
            if (!name_is(sub, PATH)) return;
            Ref entries = item(sub, "Settings");
            host::for_each(entries.get(), [&](PyObject* entry) {
                if (name_is(entry, wanted_setting)) path = item(entry, "Value");
            });
        });
    });
    return path;
}

#ifdef PYPY_VERSION
// On PyPy every object that C touches is copied out for it, so the walk
// above costs a crossing per entry, many times what the walk itself costs.
// A document parsed from JSON (a plain dict) is walked by the host instead:
// the same steps written as host code, so that the host's JIT runs them in
// place, both walks in one call (each entry into host code from C costs
// microseconds).  The steps are the same for any document, so nothing but
// the speed depends on the choice.
constexpr const char* host_walk_source = R"(
def solver_path(settings, family, setting):
    path = None
    for entry in settings["Families"]:
        if entry["Name"] == family:
            for sub in entry["SubFamilies"]:
                if sub["Name"] == "PATH":
                    for item in sub["Settings"]:
                        if item["Name"] == setting:
                            path = item["Value"]
    return path

def solver_paths(settings):
    return (solver_path(settings, "ASTER", "WINDOWS SOLVER PATH"),
            solver_path(settings, "PIPESTRESS", "SOLVER PATH"))
)";

// The host function, made on first use and kept for the process.
PyObject* host_walk() {
    static PyObject* walk = nullptr;
    if (walk) return walk;
    Ref space = host::check(PyDict_New());
    host::check(PyRun_String(host_walk_source, Py_file_input, space.get(), space.get()));
    PyObject* made = PyDict_GetItemString(space.get(), "solver_paths");  // borrowed
    if (!made) host::raise(PyExc_SystemError, "FindSolverPaths: host walk not defined");
    walk = Ref::borrow(made).release();
    return walk;
}

// Both solver paths, walked by the host.  A failure reads as the C walk's
// would: the same exception, without the host function's frames in its
// traceback.
Ref solver_paths_by_host(PyObject* settings) {
    PyObject* found = PyObject_CallOneArg(host_walk(), settings);
    if (found) return Ref::steal(found);
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_XDECREF(traceback);
    if (value) PyException_SetTraceback(value, Py_None);
    PyErr_Restore(type, value, nullptr);
    throw host::Error{};
}
#endif

Ref none_if_empty(Ref path) {
    Ref empty = host::text("");
    return host::equal(path.get(), empty.get()) ? host::none() : path;
}

}  // namespace

Ref FindSolverPaths(const Module&, Args a) {
    PyObject* settings = a[0];
    Ref aster, pipestress;
#ifdef PYPY_VERSION
    if (PyDict_CheckExact(settings)) {
        Ref both = solver_paths_by_host(settings);
        aster = Ref::borrow(PyTuple_GET_ITEM(both.get(), 0));
        pipestress = Ref::borrow(PyTuple_GET_ITEM(both.get(), 1));
    }
#endif
    if (!aster) {
        aster = solver_path(settings, "ASTER", "WINDOWS SOLVER PATH");
        pipestress = solver_path(settings, "PIPESTRESS", "SOLVER PATH");
    }
    aster = none_if_empty(aster);
    pipestress = none_if_empty(pipestress);
    return host::check(PyTuple_Pack(2, aster.get(), pipestress.get()));
}

Ref FindDataProjectPaths(const Module&, Args a) {
    PyObject* dataSources = a[0];
    Ref data = item(dataSources, "CurrentDatasDirectory");
    Ref projects = item(dataSources, "CurrentProjectsDirectory");
    return host::check(PyTuple_Pack(2, data.get(), projects.get()));
}

}  // namespace setup
