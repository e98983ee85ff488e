// Not built yet: each function raises NotImplementedError.
#include "solving/solving.hpp"

namespace solving {

// Each stub's whole body is the raise, which never comes back, so every call fails with
// NotImplementedError naming the function; any arguments passed are ignored.
Ref solve(const Module&, Args) { host::raise(PyExc_NotImplementedError, "solve"); }
Ref disposeSolution(const Module&, Args) { host::raise(PyExc_NotImplementedError, "disposeSolution"); }
Ref solvePipingModel(const Module&, Args) { host::raise(PyExc_NotImplementedError, "solvePipingModel"); }
Ref solveStructureModel(const Module&, Args) { host::raise(PyExc_NotImplementedError, "solveStructureModel"); }
Ref PipeStressSolve(const Module&, Args) { host::raise(PyExc_NotImplementedError, "PipeStressSolve"); }
Ref AsterSolve(const Module&, Args) { host::raise(PyExc_NotImplementedError, "AsterSolve"); }

}  // namespace solving
