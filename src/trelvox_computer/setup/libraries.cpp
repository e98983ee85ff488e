// Loading the suite's .NET assemblies and native libraries, once each.
#include "product/suite.hpp"
#include "setup/setup.hpp"

namespace setup {
namespace {

using Loader = void (*)(const Module& m, PyObject* path);

void add_reference(const Module& m, PyObject* path) {
    host::call_method(m.get("clr").get(), "AddReference", path);
}

// The library object is dropped at once; the library stays in the process.
void load_native(const Module& m, PyObject* path) {
    host::call_method(m.get("ctypes").get(), "CDLL", path);
}

// Looks in "Extensions" first, then in the installation directory.
Ref load_once(const Module& m, PyObject* dllname, Loader load) {
    if (host::contains(m.get("_dlls_").get(), dllname)) return host::none();
    Ref path = m.os_path("join", m.get("_dllPath_"), dllname);
    if (!product::exists(m, path.get())) {
        path = m.os_path("join", m.get("_exePath_"), dllname);
        if (!product::exists(m, path.get()))
            host::raise_format(PyExc_FileNotFoundError, "DLL '%S' not found.", dllname);
    }
    load(m, path.get());
    host::call_method(m.get("_dlls_").get(), "append", dllname);
    Ref line = host::check(PyUnicode_FromFormat("%S loaded", dllname));
    m.print(line);
    return host::none();
}

}  // namespace

Ref load_dll(const Module& m, Args a) { return load_once(m, a[0], add_reference); }

Ref load_dll_c(const Module& m, Args a) { return load_once(m, a[0], load_native); }

}  // namespace setup
