#include "product/suite.hpp"

#include "product/product.hpp"

namespace product {

bool exists(const host::Module& m, PyObject* path) {
    return host::truth(m.os_path("exists", path).get());
}

void load(const host::Module& m, const char* assembly) {
    m.call("load_dll", host::text(assembly));
}

host::Ref fre_file(const host::Module& m, PyObject* directory, PyObject* model_file) {
    host::Ref base = m.os_path("basename", model_file);
    host::Ref stem = host::check(PySequence_GetItem(m.os_path("splitext", base).get(), 0));
    host::Ref name = host::check(PyNumber_Add(stem.get(), host::text(fre::extension).get()));
    host::Ref file = m.os_path("join", directory, name);
    if (exists(m, file.get())) return file;
    return m.os_path("join", directory, host::text(fre::fallback));
}

host::Ref temp_path(const host::Module& m) {
    host::Ref temp = host::call_method(m.get("tempfile").get(), "gettempdir");
    host::Ref uuid = host::call_method(m.get("uuid").get(), "uuid4");
    return m.os_path("join", temp, host::check(PyObject_Str(uuid.get())));
}

void use_culture(const host::Module& m, PyObject* Thread) {
    // CurrentThread is read anew for each property, as a script would.
    for (const char* property : {member::CurrentCulture, member::CurrentUICulture}) {
        host::Ref current = host::getattr(Thread, member::CurrentThread);
        host::setattr(current.get(), property, m.get("_CultureInfo_").get());
    }
}

host::Ref module_kind(const host::Module& m, const char* kind) {
    load(m, assembly::sdk);
    host::Ref TrelvoxModule = m.import_from(space::sdk, cls::TrelvoxModule);
    return host::getattr(TrelvoxModule.get(), kind);
}

}  // namespace product
