// Loading the suite's .NET assemblies and native libraries, once each.
#include "product/globals.hpp"
#include "product/suite.hpp"
#include "setup/setup.hpp"

namespace setup {
namespace {

namespace global = product::global;

using Loader = void (*)(const Module& m, PyObject* path);

void add_reference(const Module& m, PyObject* path) {
    host::call_method(m.get(global::clr).get(), "AddReference", path);
}

// The library object is dropped at once; the library stays in the process.
void load_native(const Module& m, PyObject* path) {
    host::call_method(m.get(global::ctypes).get(), "CDLL", path);
}

// Looks in "Extensions" first, then in the installation directory.
Ref load_once(const Module& m, PyObject* dllname, Loader load) {
    if (host::contains(m.get(global::dlls).get(), dllname)) return host::none();
    Ref path = m.os_path("join", m.get(global::dllPath), dllname);
    if (!product::exists(m, path.get())) {
        path = m.os_path("join", m.get(global::exePath), dllname);
        if (!product::exists(m, path.get()))
            host::raise_format(PyExc_FileNotFoundError, "DLL '%S' not found.", dllname);
    }
    load(m, path.get());
    host::call_method(m.get(global::dlls).get(), "append", dllname);
    m.print(host::format("%S loaded", dllname));
    return host::none();
}

}  // namespace

Ref load_dll(const Module& m, PyObject* dllname) { return load_once(m, dllname, add_reference); }

Ref load_dll_c(const Module& m, PyObject* dllname) { return load_once(m, dllname, load_native); }

}  // namespace setup
