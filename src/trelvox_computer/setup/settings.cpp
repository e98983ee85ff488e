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

#ifndef PYPY_VERSION
// A document made only of dicts whose keys are all str, lists, and str
// names runs no code of its own while it is read: nothing can change it or
// see the order of the reads.  Both paths are then found in one pass over
// it, read in place; the walk above makes two.  The pass gives up at the
// first thing that is not plain (or a key that is missing), having done
// nothing that could be seen, and the walk above runs from the start.
class PlainPass {
public:
    // False when the document is not plain all the way.
    bool run(PyObject* settings, Ref& aster, Ref& pipestress) {
        PyObject* families = item(settings, Families);
        if (!families || !PyList_CheckExact(families)) return false;
        PyObject* found[2] = {Py_None, Py_None};  // borrowed: the document stays as it is
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(families); ++i) {
            host::fetch_ahead(families, i);
            PyObject* family = PyList_GET_ITEM(families, i);
            PyObject* name = text(family);
            if (!name) return false;
            for (int s = 0; s < 2; ++s)
                if (host::same_text(name, family_names[s]) &&
                    !last_value(family, setting_names[s], found[s]))
                    return false;
        }
        aster = Ref::borrow(found[0]);
        pipestress = Ref::borrow(found[1]);
        return true;
    }

private:
    static bool plain(PyObject* object) {
        if (!PyDict_CheckExact(object)) return false;
        Py_ssize_t position = 0;
        PyObject *key, *value;
        while (PyDict_Next(object, &position, &key, &value))
            if (!PyUnicode_CheckExact(key)) return false;
        return true;
    }

    // object[key] of a plain dict (borrowed), or nullptr.
    static PyObject* item(PyObject* object, PyObject* key) {
        return plain(object) ? PyDict_GetItemWithError(object, key) : nullptr;
    }

    // object["Name"] when that is an exact str, or nullptr.
    PyObject* text(PyObject* object) const {
        PyObject* name = item(object, Name);
        return name && PyUnicode_CheckExact(name) ? name : nullptr;
    }

    // found becomes the "Value" of the last setting named `setting` in the
    // "PATH" sub-families of `family`, if there is one.
    bool last_value(PyObject* family, PyObject* setting, PyObject*& found) const {
        PyObject* subfamilies = item(family, SubFamilies);
        if (!subfamilies || !PyList_CheckExact(subfamilies)) return false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(subfamilies); ++i) {
            PyObject* sub = PyList_GET_ITEM(subfamilies, i);
            PyObject* name = text(sub);
            if (!name) return false;
            if (!host::same_text(name, PATH)) continue;
            PyObject* entries = item(sub, Settings);
            if (!entries || !PyList_CheckExact(entries)) return false;
            for (Py_ssize_t k = 0; k < PyList_GET_SIZE(entries); ++k) {
                PyObject* entry = PyList_GET_ITEM(entries, k);
                PyObject* entry_name = text(entry);
                if (!entry_name) return false;
                if (!host::same_text(entry_name, setting)) continue;
                found = item(entry, Value);
                if (!found) return false;
            }
        }
        return true;
    }

    PyObject* const Families = host::name("Families");
    PyObject* const SubFamilies = host::name("SubFamilies");
    PyObject* const Settings = host::name("Settings");
    PyObject* const Name = host::name("Name");
    PyObject* const Value = host::name("Value");
    PyObject* const PATH = host::name("PATH");
    PyObject* const family_names[2] = {host::name("ASTER"), host::name("PIPESTRESS")};
    PyObject* const setting_names[2] = {host::name("WINDOWS SOLVER PATH"),
                                        host::name("SOLVER PATH")};
};
#endif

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

// The host function, made on first use and kept for the process, with the
// code objects of its two functions, by which its frames are known.
struct HostWalk {
    PyObject* function;
    PyObject* codes[2];
};

const HostWalk& host_walk() {
    static HostWalk walk{};
    if (walk.function) return walk;
    Ref space = host::check(PyDict_New());
    host::check(PyRun_String(host_walk_source, Py_file_input, space.get(), space.get()));
    PyObject* paths = PyDict_GetItemString(space.get(), "solver_paths");  // borrowed
    PyObject* path = PyDict_GetItemString(space.get(), "solver_path");    // borrowed
    if (!paths || !path) host::raise(PyExc_SystemError, "FindSolverPaths: host walk not defined");
    Ref codes[2] = {host::getattr(paths, "__code__"), host::getattr(path, "__code__")};
    walk.codes[0] = codes[0].release();
    walk.codes[1] = codes[1].release();
    walk.function = Ref::borrow(paths).release();
    return walk;
}

// Whether a traceback entry is a frame of the host walk itself.
bool in_walk(PyObject* entry, const HostWalk& walk) {
    PyObject* frame = PyObject_GetAttrString(entry, "tb_frame");
    PyObject* code = frame ? PyObject_GetAttrString(frame, "f_code") : nullptr;
    bool ours = code && (code == walk.codes[0] || code == walk.codes[1]);
    if (!code) PyErr_Clear();  // the error being reported is fetched, not set
    Py_XDECREF(code);
    Py_XDECREF(frame);
    return ours;
}

// Both solver paths, walked by the host.  A failure reads as the C walk's
// would: the same exception, with the host function's own frames taken off
// the front of its traceback; the frames below them (a document's __eq__
// that raised, say) stay.
Ref solver_paths_by_host(PyObject* settings) {
    const HostWalk& walk = host_walk();
    PyObject* found = PyObject_CallOneArg(walk.function, settings);
    if (found) return Ref::steal(found);
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    PyObject* rest = traceback;  // owned from here on
    while (rest && in_walk(rest, walk)) {
        PyObject* next = PyObject_GetAttrString(rest, "tb_next");
        if (!next) {
            PyErr_Clear();
            break;
        }
        Py_DECREF(rest);
        rest = next;
        if (rest == Py_None) {
            Py_DECREF(rest);
            rest = nullptr;
        }
    }
    if (value) PyException_SetTraceback(value, rest ? rest : Py_None);
    PyErr_Restore(type, value, rest);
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
#else
    PlainPass().run(settings, aster, pipestress);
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
