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

// A plain document (see host::plain) runs no code of its own while it is
// read: nothing can change it or see the order of the reads.  Both paths
// are then found in one pass over it, read in place; the walk above makes
// two.  The pass gives up at the first thing that is not plain (or a key
// that is missing), having done nothing that could be seen, and the walk
// above runs from the start.
class PlainPass {
public:
    // False when the document is not plain all the way.
    bool run(PyObject* settings, Ref& aster, Ref& pipestress) {
        PyObject* found[2] = {Py_None, Py_None};  // borrowed: the document stays as it is
        const bool plain = each_named(settings, Families, [&](PyObject* family, PyObject* name) {
            for (int s = 0; s < 2; ++s)
                if (host::same_text(name, family_names[s]) &&
                    !last_value(family, setting_names[s], found[s]))
                    return false;
            return true;
        });
        if (!plain) return false;
        aster = Ref::borrow(found[0]);
        pipestress = Ref::borrow(found[1]);
        return true;
    }

private:
    // visit(entry, name) for each entry of the list parent[key], `name` the
    // entry's "Name"; false as soon as something on the way is not plain or
    // visit returns false.
    template <class Visit>
    bool each_named(PyObject* parent, PyObject* key, Visit visit) const {
        PyObject* list = host::plain::item(parent, key);
        const Py_ssize_t count = list ? host::plain::length(list) : -1;
        if (count < 0) return false;
        for (Py_ssize_t i = 0; i < count; ++i) {
            host::fetch_ahead(list, i);
            PyObject* entry = host::plain::at(list, i);
            PyObject* name = host::plain::text(entry, Name);
            if (!name || !visit(entry, name)) return false;
        }
        return true;
    }

    // found becomes the "Value" of the last setting named `setting` in the
    // "PATH" sub-families of `family`, if there is one.
    bool last_value(PyObject* family, PyObject* setting, PyObject*& found) const {
        return each_named(family, SubFamilies, [&](PyObject* sub, PyObject* name) {
            if (!host::same_text(name, PATH)) return true;
            return each_named(sub, Settings, [&](PyObject* entry, PyObject* entry_name) {
                if (!host::same_text(entry_name, setting)) return true;
                found = host::plain::item(entry, Value);
                return found != nullptr;
            });
        });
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

Ref none_if_empty(Ref path) {
    Ref empty = host::text("");
    return host::equal(path.get(), empty.get()) ? host::none() : path;
}

}  // namespace

Ref FindSolverPaths(const Module&, PyObject* settings) {
    Ref aster, pipestress;
    PlainPass().run(settings, aster, pipestress);
    if (!aster) {
        aster = solver_path(settings, doc::aster_family, doc::aster_path);
        pipestress = solver_path(settings, doc::pipestress_family, doc::pipestress_path);
    }
    aster = none_if_empty(aster);
    pipestress = none_if_empty(pipestress);
    return host::tuple(aster, pipestress);
}

Ref FindDataProjectPaths(const Module&, PyObject* dataSources) {
    Ref data = item(dataSources, product::data_sources::CurrentDatasDirectory);
    Ref projects = item(dataSources, product::data_sources::CurrentProjectsDirectory);
    return host::tuple(data, projects);
}

}  // namespace setup
