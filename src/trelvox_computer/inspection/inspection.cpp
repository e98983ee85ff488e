// inspectClass and findNameSpaceAndAssembly: thin calls into the suite's own
// inspector, which does the describing and the searching.
#include "inspection/inspection.hpp"
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"

namespace inspection {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;
namespace global = product::global;

}  // namespace

Ref inspectClass(const Module& m, PyObject* instance, PyObject* indent) {
    product::load(m, asm_::sdk);
    product::load(m, asm_::core);
    // Not used: the import fails early when the core namespace is not there.
    m.import_from(space::core, cls::Model);
    Ref TrelvoxClassInspector = m.import_from(space::sdk, cls::TrelvoxClassInspector);
    // indent goes through as given: the inspector decides what it means.
    return host::call_method(TrelvoxClassInspector.get(), mem::ExportObjectToJson, instance,
                             indent);
}

Ref findNameSpaceAndAssembly(const Module& m, PyObject* className) {
    product::load(m, asm_::sdk);
    Ref TrelvoxClassInspector = m.import_from(space::sdk, cls::TrelvoxClassInspector);
    Ref value = host::call_method(TrelvoxClassInspector.get(),
                                  mem::FindNamespaceAndAssemblyFromClassName,
                                  m.get(global::dllPath), className);
    // Always a pair, so a script can unpack the result even when not found.
    if (host::equal(value.get(), Py_None))
        return host::tuple(Py_None, Py_None);
    Ref item1 = host::getattr(value.get(), mem::Item1);
    Ref item2 = host::getattr(value.get(), mem::Item2);
    return host::tuple(item1, item2);
}

}  // namespace inspection
