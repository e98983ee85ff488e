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
// the same steps written as host code, one call per solver, so that the
// host's JIT runs them in place.  The steps are the same for any document,
// so nothing but the speed depends on the choice.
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
)";

// The host function, made on first use and kept for the process.
PyObject* host_walk() {
    static PyObject* walk = nullptr;
    if (walk) return walk;
    Ref space = host::check(PyDict_New());
    host::check(PyRun_String(host_walk_source, Py_file_input, space.get(), space.get()));
    PyObject* made = PyDict_GetItemString(space.get(), "solver_path");  // borrowed
    if (!made) host::raise(PyExc_SystemError, "FindSolverPaths: host walk not defined");
    walk = Ref::borrow(made).release();
    return walk;
}

// solver_path run by the host.  A failure reads as the C walk's would: the
// same exception, without the host function's frames in its traceback.
Ref solver_path_by_host(PyObject* settings, const char* family, const char* setting) {
    PyObject* walk = host_walk();
    PyObject* found = PyObject_CallFunctionObjArgs(walk, settings, host::name(family),
                                                   host::name(setting), nullptr);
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
    auto find = solver_path;
#ifdef PYPY_VERSION
    if (PyDict_CheckExact(settings)) find = solver_path_by_host;
#endif
    Ref aster = find(settings, "ASTER", "WINDOWS SOLVER PATH");
    Ref pipestress = find(settings, "PIPESTRESS", "SOLVER PATH");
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
