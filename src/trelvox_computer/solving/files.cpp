// File-system helpers: the first file with an ending, a directory copied to
// a new temporary directory.
#include "product/globals.hpp"
#include "product/suite.hpp"
#include "solving/solving.hpp"

namespace solving {

namespace global = product::global;

// The rule, name by name, as a script would run it: for any listing
// function, any names, any ext (the host tests each name the quickest way
// it can: see host::NamesEndingWith).
Ref find_first_file(const Module& m, PyObject* directory, PyObject* ext) {
    Ref listdir = host::getattr(m.get(global::os).get(), "listdir");
    Ref names = host::call(listdir.get(), directory);
    host::NamesEndingWith passing(m, listdir.get(), names.get(), ext);
    while (Ref name = passing.next()) {
        Ref path = m.os_path("join", directory, name);
        if (host::truth(m.os_path("isfile", path).get())) return path;
    }
    return host::text("");
}

Ref copyDirectoryToTemp(const Module& m, PyObject* directory) {
    Ref tempDirectory = product::temp_path(m);
    try {
        Ref copytree = host::getattr(m.get(global::shutil).get(), "copytree");
        host::call_keywords(copytree.get(), {directory, tempDirectory.get()},
                            {{"dirs_exist_ok", Py_True}});
    } catch (const host::Error&) {
        if (!host::discard_if_exception()) throw;
        return host::text("");
    }
    return tempDirectory;
}

}  // namespace solving
