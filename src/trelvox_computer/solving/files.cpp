// File-system helpers: the first file with an ending, a directory copied to
// a new temporary directory.
#include "product/suite.hpp"
#include "solving/solving.hpp"

namespace solving {
namespace {

// The rule itself, name by name, as a script would run it: for any
// listing function, any names, any ext.  (On CPython the host layer tests
// plain ASCII names in place, which is what makes this fast there.)
Ref first_file_per_name(const Module& m, PyObject* directory, PyObject* names, PyObject* ext) {
    Ref iterator = host::iter(names);
    while (Ref name = host::next(iterator.get())) {
        if (!host::lower_endswith(name.get(), ext)) continue;
        Ref path = m.os_path("join", directory, name);
        if (host::truth(m.os_path("isfile", path).get())) return path;
    }
    return host::text("");
}

#ifdef PYPY_VERSION
Ref str_method(const char* name) {
    return host::getattr(reinterpret_cast<PyObject*>(&PyUnicode_Type), name);
}

// Whether `listdir` is the host's own, which gives a new list of names all
// of one exact type (str or bytes, after the directory's).  A script may
// have put another one in its place.
bool is_host_listdir(PyObject* listdir) {
    for (const char* name : {"posix", "nt"})
        if (Ref module = host::imported(name))
            return host::getattr(module.get(), "listdir").get() == listdir;
    return false;
}

bool of_str(PyObject* names) {
    if (host::length(names) == 0) return true;
    Ref position = host::check(PyLong_FromLong(0));
    Ref first = host::check(PyObject_GetItem(names, position.get()));
    return PyUnicode_CheckExact(first.get());
}

// map(function, *iterables): a lazy host iterator; nothing crosses yet.
template <class... I>
Ref map(const Ref& function, const I&... iterables) {
    return host::call(host::builtin("map").get(), function, iterables...);
}

// On PyPy, the same rule for the host's own listing of str, run inside
// the host: a folder may hold thousands of files, and every name that
// crosses into C costs a copy, more than the whole test run by the host's
// JIT.  The names are tested by host iterators,
//     hits = map(str.endswith, map(str.lower, iter(names)), repeat(ext))
// any(hits) stops just after the first name that passes, and the next
// any(hits) goes on from there; only that name crosses, found by how much
// of the list the iterator has consumed.  For exact str names str.lower
// and str.endswith are the names' own methods, so the steps are the
// per-name rule's.
Ref first_file_in_host_listing(const Module& m, PyObject* directory, PyObject* names,
                               PyObject* ext) {
    const Py_ssize_t count = host::length(names);
    Ref iterator = host::iter(names);
    Ref repeat = m.import_from("itertools", "repeat");
    Ref hits = map(str_method("endswith"), map(str_method("lower"), iterator),
                   host::call(repeat.get(), ext));
    Ref any = host::builtin("any");
    while (host::truth(host::call(any.get(), hits).get())) {
        const Py_ssize_t left = host::length_hint(iterator.get());
        Ref position = host::check(PyLong_FromSsize_t(count - left - 1));
        // Not PyList_GetItem: on PyPy that turns every item into a C object.
        Ref name = host::check(PyObject_GetItem(names, position.get()));
        Ref path = m.os_path("join", directory, name);
        if (host::truth(m.os_path("isfile", path).get())) return path;
    }
    return host::text("");
}
#endif

}  // namespace

Ref find_first_file(const Module& m, Args a) {
    PyObject* directory = a[0];
    PyObject* ext = a[1];
    Ref listdir = host::getattr(m.get("os").get(), "listdir");
    Ref names = host::call(listdir.get(), directory);
#ifdef PYPY_VERSION
    if (PyList_CheckExact(names.get()) && is_host_listdir(listdir.get()) && of_str(names.get()))
        return first_file_in_host_listing(m, directory, names.get(), ext);
#endif
    return first_file_per_name(m, directory, names.get(), ext);
}

Ref copyDirectoryToTemp(const Module& m, Args a) {
    PyObject* directory = a[0];
    Ref tempDirectory = product::temp_path(m);
    try {
        Ref copytree = host::getattr(m.get("shutil").get(), "copytree");
        host::call_keywords(copytree.get(), {directory, tempDirectory.get()},
                            {{"dirs_exist_ok", Py_True}});
    } catch (const host::Error&) {
        if (!host::discard_if_exception()) throw;
        return host::text("");
    }
    return tempDirectory;
}

}  // namespace solving
