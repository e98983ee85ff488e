// Picking solver paths and data directories out of the settings documents.
#include "product/product.hpp"
#include "setup/setup.hpp"

namespace setup {
namespace {

namespace doc = product::settings;

Ref item(PyObject* container, const char* key) { return host::item(container, host::name(key)); }

// The "Value" of every setting named `setting` in the "PATH" sub-family of
// every family named `family`; every entry is visited, the last match wins.
// Lists, dicts and str are read in place where the host layer can (see
// host::for_each, host::item, host::equal), with the same steps in the
// same order as for any other types.
Ref solver_path(PyObject* settings, const char* family, const char* setting) {
    PyObject* const Name = host::name(doc::Name);
    PyObject* const wanted_family = host::name(family);
    PyObject* const PATH = host::name(doc::PATH);
    PyObject* const wanted_setting = host::name(setting);
    auto name_is = [&](PyObject* entry, PyObject* wanted) {
        Ref name = host::item(entry, Name);
        return host::equal(name.get(), wanted);
    };
    Ref path = host::none();
    Ref families = item(settings, doc::Families);
    host::for_each(families.get(), [&](PyObject* f) {
        if (!name_is(f, wanted_family)) return;
        Ref subfamilies = item(f, doc::SubFamilies);
        host::for_each(subfamilies.get(), [&](PyObject* sub) {
            if (!name_is(sub, PATH)) return;
            Ref entries = item(sub, doc::Settings);
            host::for_each(entries.get(), [&](PyObject* entry) {
                if (name_is(entry, wanted_setting)) path = item(entry, doc::Value);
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

    PyObject* const Families = host::name(doc::Families);
    PyObject* const SubFamilies = host::name(doc::SubFamilies);
    PyObject* const Settings = host::name(doc::Settings);
    PyObject* const Name = host::name(doc::Name);
    PyObject* const Value = host::name(doc::Value);
    PyObject* const PATH = host::name(doc::PATH);
    PyObject* const family_names[2] = {host::name(doc::aster_family),
                                       host::name(doc::pipestress_family)};
    PyObject* const setting_names[2] = {host::name(doc::aster_path),
                                        host::name(doc::pipestress_path)};
};
#endif

Ref none_if_empty(Ref path) {
    Ref empty = host::text("");
    return host::equal(path.get(), empty.get()) ? host::none() : path;
}

}  // namespace

Ref FindSolverPaths(const Module&, Args a) {
    PyObject* settings = a[0];
    Ref aster, pipestress;
#ifndef PYPY_VERSION
    PlainPass().run(settings, aster, pipestress);
#endif
    if (!aster) {
        aster = solver_path(settings, doc::aster_family, doc::aster_path);
        pipestress = solver_path(settings, doc::pipestress_family, doc::pipestress_path);
    }
    aster = none_if_empty(aster);
    pipestress = none_if_empty(pipestress);
    return host::check(PyTuple_Pack(2, aster.get(), pipestress.get()));
}

Ref FindDataProjectPaths(const Module&, Args a) {
    PyObject* dataSources = a[0];
    Ref data = item(dataSources, product::data_sources::CurrentDatasDirectory);
    Ref projects = item(dataSources, product::data_sources::CurrentProjectsDirectory);
    return host::check(PyTuple_Pack(2, data.get(), projects.get()));
}

}  // namespace setup
