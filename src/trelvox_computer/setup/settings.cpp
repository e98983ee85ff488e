// Picking solver paths and data directories out of the settings documents.
#include "setup/setup.hpp"

namespace setup {
namespace {

Ref item(PyObject* container, const char* key) {
    return host::check(PyObject_GetItem(container, host::name(key)));
}

bool name_is(PyObject* entry, const char* wanted) {
    Ref name = item(entry, "Name");
    return host::equal(name.get(), host::name(wanted));
}

// Calls visit(element) for every element of an iterable, in order.
template <class Visit>
void for_each(PyObject* iterable, Visit visit) {
    Ref iterator = host::check(PyObject_GetIter(iterable));
    while (PyObject* next = PyIter_Next(iterator.get())) visit(Ref::steal(next).get());
    if (PyErr_Occurred()) throw host::Error{};
}

// The "Value" of every setting named `setting` in the "PATH" sub-family of
// every family named `family`; every entry is visited, the last match wins.
Ref solver_path(PyObject* settings, const char* family, const char* setting) {
    Ref path = host::none();
    Ref families = item(settings, "Families");
    for_each(families.get(), [&](PyObject* f) {
        if (!name_is(f, family)) return;
        Ref subfamilies = item(f, "SubFamilies");
        for_each(subfamilies.get(), [&](PyObject* sub) {
            if (!name_is(sub, "PATH")) return;
            Ref entries = item(sub, "Settings");
            for_each(entries.get(), [&](PyObject* entry) {
                if (name_is(entry, setting)) path = item(entry, "Value");
            });
        });
    });
    return path;
}

Ref none_if_empty(Ref path) {
    Ref empty = host::text("");
    return host::equal(path.get(), empty.get()) ? host::none() : path;
}

}  // namespace

Ref FindSolverPaths(const Module&, Args a) {
    PyObject* settings = a[0];
    Ref aster = solver_path(settings, "ASTER", "WINDOWS SOLVER PATH");
    Ref pipestress = solver_path(settings, "PIPESTRESS", "SOLVER PATH");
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
