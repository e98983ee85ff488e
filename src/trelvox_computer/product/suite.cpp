/*
 * Helpers that drive the suite through the embedded Python host: path tests and joins go through
 * the module's os.path, and assemblies load through the module's load_dll and clr. The helpers
 * also build the file names the suite derives from model and project paths. Each helper takes the
 * module m and reads its globals when called. fre_file builds on named_after, and module_kind
 * builds on load.
 */
#include "product/suite.hpp"

#include "product/globals.hpp"
#include "product/product.hpp"

namespace product {

bool exists(const host::Module& m, PyObject* path) {
    return host::truth(m.os_path("exists", path).get());
}

void load(const host::Module& m, const char* assembly) {
    m.call(global::load_dll, host::text(assembly));
}

void reference_framework(const host::Module& m) {
    host::call_method(m.get(global::clr).get(), "AddReference", host::text(mscorlib));
}

host::Ref named_after(const host::Module& m, PyObject* path, const char* ending) {
    host::Ref base = m.os_path("basename", path);
    // For "/a/b/model.tar.gz", basename gives "model.tar.gz", splitext cuts only ".gz", and adding
    // ".fre" gives "model.tar.fre".
    host::Ref stem = host::at(m.os_path("splitext", base).get(), 0);
    return host::add(stem.get(), host::text(ending).get());
}

host::Ref fre_file(const host::Module& m, PyObject* directory, PyObject* model_file) {
    host::Ref name = named_after(m, model_file, fre::extension);
    host::Ref file = m.os_path("join", directory, name);
    // The fallback path is returned without being tested for existence.
    if (exists(m, file.get())) return file;
    return m.os_path("join", directory, host::text(fre::fallback));
}

host::Ref temp_path(const host::Module& m) {
    host::Ref temp = host::call_method(m.get(global::tempfile).get(), "gettempdir");
    host::Ref uuid = host::call_method(m.get(global::uuid).get(), "uuid4");
    return m.os_path("join", temp, host::str(uuid.get()));
}

void use_culture(const host::Module& m, PyObject* Thread) {
    // CurrentThread is read anew for each property, as a script would.
    for (const char* property : {member::CurrentCulture, member::CurrentUICulture}) {
        host::Ref current = host::getattr(Thread, member::CurrentThread);
        host::setattr(current.get(), property, m.get(global::CultureInfo).get());
    }
}

host::Ref module_kind(const host::Module& m, const char* kind) {
    // The SDK assembly is loaded before the import so that import_from can find its namespace.
    load(m, assembly::sdk);
    host::Ref TrelvoxModule = m.import_from(space::sdk, cls::TrelvoxModule);
    return host::getattr(TrelvoxModule.get(), kind);
}

}  // namespace product
