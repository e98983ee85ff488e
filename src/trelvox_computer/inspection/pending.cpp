// Not built yet: each function raises NotImplementedError.
#include "inspection/inspection.hpp"

namespace inspection {

Ref inspectClass(const Module&, Args) { host::raise(PyExc_NotImplementedError, "inspectClass"); }
Ref findNameSpaceAndAssembly(const Module&, Args) { host::raise(PyExc_NotImplementedError, "findNameSpaceAndAssembly"); }

}  // namespace inspection
