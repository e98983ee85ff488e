// inspectClass and findNameSpaceAndAssembly: thin calls into the suite's own
// inspector, which does the describing and the searching.
#include "inspection/inspection.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"

namespace inspection {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;

}  // namespace

Ref inspectClass(const Module& m, Args a) {
    PyObject* instance = a[0];
    PyObject* indent = a[1];
    product::load(m, asm_::sdk);
    product::load(m, asm_::core);
    // Not used: the import fails early when the core namespace is not there.
    m.import_from(space::core, cls::Model);
    Ref TrelvoxClassInspector = m.import_from(space::sdk, cls::TrelvoxClassInspector);
    // indent goes through as given: the inspector decides what it means.
    return host::call_method(TrelvoxClassInspector.get(), mem::ExportObjectToJson, instance,
                             indent);
}

Ref findNameSpaceAndAssembly(const Module& m, Args a) {
    PyObject* className = a[0];
    product::load(m, asm_::sdk);
    Ref TrelvoxClassInspector = m.import_from(space::sdk, cls::TrelvoxClassInspector);
    Ref value = host::call_method(TrelvoxClassInspector.get(),
                                  mem::FindNamespaceAndAssemblyFromClassName,
                                  m.get("_dllPath_"), className);
    // Always a pair, so a script can unpack the result even when not found.
    if (host::equal(value.get(), Py_None))
        return host::check(PyTuple_Pack(2, Py_None, Py_None));
    Ref item1 = host::getattr(value.get(), mem::Item1);
    Ref item2 = host::getattr(value.get(), mem::Item2);
    return host::check(PyTuple_Pack(2, item1.get(), item2.get()));
}

}  // namespace inspection
