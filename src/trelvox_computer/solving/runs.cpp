// The two solver runs: one loaded model through PIPESTRESS or Code_Aster,
// inside a COM apartment of the run's own thread, the solution left in
// _Solution_.
#include "product/product.hpp"
#include "product/suite.hpp"
#include "solving/solving.hpp"

namespace solving {
namespace {

namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;

Ref zero() { return host::check(PyLong_FromLong(0)); }

// The frame of both runs: _Solution_ cleared, then the run's own steps with
// the thread in a COM apartment, left whatever the steps did.
template <class Steps>
Ref in_apartment(const Module& m, Steps steps) {
    m.set("_Solution_", Py_None);
    host::call_method(m.get("pythoncom").get(), "CoInitialize");
    host::finally(steps,
                  [&] { host::call_method(m.get("pythoncom").get(), "CoUninitialize"); });
    return host::none();
}

// A solver that solved: its solution becomes the current one.
void keep_solution(const Module& m, PyObject* Solution, PyObject* solver) {
    m.set("_Solution_", host::call(Solution, Py_None, solver));
}

}  // namespace

Ref PipeStressSolve(const Module& m, Args a) {
    PyObject* tovix = a[0];
    PyObject* tovixFilename = a[1];
    PyObject* directory = a[2];
    return in_apartment(m, [&] {
        Ref frefile = product::fre_file(m, directory, tovixFilename);
        // writeFreFile writes beside the model file, which is the run
        // directory for every run that solve starts.
        if (!product::exists(m, frefile.get())) m.call("writeFreFile", tovix, tovixFilename);
        Ref thffile = m.call("find_first_file", directory, host::text(product::ending::thf));
        Ref PipeStressSolver = m.import_from(space::pipestress, cls::PipeStressSolver);
        Ref Solution = m.import_from(space::core, cls::Solution);
        Ref solver = host::call(PipeStressSolver.get(), m.get("_PipeStress_"), tovix, frefile,
                                thffile);
        host::setattr(solver.get(), mem::IgnoreWarnings, Py_True);
        Ref code = host::call_method(solver.get(), mem::Run);
        if (host::equal(code.get(), zero().get())) {
            Ref analysis = host::call_method(solver.get(), mem::GetAnalysisModel);
            if (host::not_equal(analysis.get(), Py_None)) {
                keep_solution(m, Solution.get(), solver.get());
                return;
            }
            // Solved but nothing to show: no Solution will own the solver,
            // so it is released now rather than whenever it is collected.
        }
        host::call_method(solver.get(), mem::Dispose);
    });
}

Ref AsterSolve(const Module& m, Args a) {
    PyObject* tovix = a[0];
    PyObject* tovixFilename = a[1];
    PyObject* directory = a[2];
    return in_apartment(m, [&] {
        Ref thffile = m.call("find_first_file", directory, host::text(product::ending::thf));
        host::call_method(m.get("clr").get(), "AddReference", host::text(product::mscorlib));
        Ref Thread = m.import_from(space::threading, cls::Thread);
        // Code_Aster's input is formatted in the set-up culture on this thread.
        product::use_culture(m, Thread.get());
        Ref AsterSolver = m.import_from(space::aster, cls::AsterSolver);
        Ref Solution = m.import_from(space::core, cls::Solution);
        Ref solver = host::call(AsterSolver.get(), m.get("_Aster_"), tovix, tovixFilename, thffile,
                                Py_False);
        host::setattr(solver.get(), mem::IgnoreWarnings, Py_True);
        Ref built = host::call_method(solver.get(), mem::BuildAnalysisModel, Py_False);
        if (host::truth(host::check(PyObject_RichCompare(built.get(), zero().get(), Py_LT)).get())) {
            host::call_method(solver.get(), mem::Dispose);
            return;
        }
        Ref code = host::call_method(solver.get(), mem::Run);
        if (host::equal(code.get(), zero().get()))
            keep_solution(m, Solution.get(), solver.get());
        else
            host::call_method(solver.get(), mem::Dispose);
    });
}

}  // namespace solving
