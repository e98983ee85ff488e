// The two solver runs: one loaded model through PIPESTRESS or Code_Aster,
// inside a COM apartment of the run's own thread, the solution left in
// _Solution_.
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"
#include "solving/solving.hpp"

namespace solving {
namespace {

namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;
namespace global = product::global;

Ref zero() { return host::integer(0); }

// The frame of both runs: _Solution_ cleared, then the run's own steps with
// the thread in a COM apartment, left whatever the steps did.
template <class Steps>
Ref in_apartment(const Module& m, Steps steps) {
    m.set(global::Solution, Py_None);
    host::call_method(m.get(global::pythoncom).get(), "CoInitialize");
    host::finally(steps,
                  [&] { host::call_method(m.get(global::pythoncom).get(), "CoUninitialize"); });
    return host::none();
}

// The first load-case file in the run directory, or "".
Ref thf_file(const Module& m, PyObject* directory) {
    return m.call(global::find_first_file, directory, host::text(product::ending::thf));
}

// A solver that solved: its solution becomes the current one.
void keep_solution(const Module& m, PyObject* Solution, PyObject* solver) {
    m.set(global::Solution, host::call(Solution, Py_None, solver));
}

}  // namespace

Ref PipeStressSolve(const Module& m, PyObject* tovix, PyObject* tovixFilename,
                    PyObject* directory) {
    return in_apartment(m, [&] {
        Ref frefile = product::fre_file(m, directory, tovixFilename);
        // writeFreFile writes beside the model file, which is the run
        // directory for every run that solve starts.
        if (!product::exists(m, frefile.get()))
            m.call(global::writeFreFile, tovix, tovixFilename);
        Ref thffile = thf_file(m, directory);
        Ref PipeStressSolver = m.import_from(space::pipestress, cls::PipeStressSolver);
        Ref Solution = m.import_from(space::core, cls::Solution);
        Ref solver = host::call(PipeStressSolver.get(), m.get(global::PipeStress), tovix, frefile,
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

Ref AsterSolve(const Module& m, PyObject* tovix, PyObject* tovixFilename,
               PyObject* directory) {
    return in_apartment(m, [&] {
        Ref thffile = thf_file(m, directory);
        product::reference_framework(m);
        Ref Thread = m.import_from(space::threading, cls::Thread);
        // Code_Aster's input is formatted in the set-up culture on this thread.
        product::use_culture(m, Thread.get());
        Ref AsterSolver = m.import_from(space::aster, cls::AsterSolver);
        Ref Solution = m.import_from(space::core, cls::Solution);
        Ref solver = host::call(AsterSolver.get(), m.get(global::Aster), tovix, tovixFilename,
                                thffile, Py_False);
        host::setattr(solver.get(), mem::IgnoreWarnings, Py_True);
        Ref built = host::call_method(solver.get(), mem::BuildAnalysisModel, Py_False);
        if (host::less(built.get(), zero().get())) {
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
