// The solve entry points: a model file or a loaded model solved on a worker
// thread, optionally in a sandbox copy, and the current solution released.
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"
#include "solving/solving.hpp"

namespace solving {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;
namespace global = product::global;
namespace solver = product::solver;

// Joined at compile time from the two solver names; solvePipingModel prints it, rather than
// raising, when solvername matches neither.
constexpr auto invalid_solver_name = host::join("Invalid solver name. use '", solver::aster,
                                                "' or '", solver::pipestress, "'.");

using product::exists;
using product::load;

// isinstance(tovix.CalculationCode, code), the property read anew.
bool is_code(PyObject* tovix, PyObject* code) {
    Ref calculation = host::getattr(tovix, mem::CalculationCode);
    return host::is_instance(calculation.get(), code);
}

// Copies `file` into `directory` under its own name.
void copy_into(const Module& m, PyObject* file, PyObject* directory) {
    // Only the basename is kept, so shutil.copy overwrites a file of the same name already in
    // directory.
    Ref target = m.os_path("join", directory, m.os_path("basename", file));
    host::call_method(m.get(global::shutil).get(), "copy", file, target);
}

// The run on a new daemon thread, waited for; then the solution it left.
// The join is the thread's own: it waits without the interpreter lock.
Ref run_on_worker(const Module& m, const host::Global& run, PyObject* tovix,
                  PyObject* tovixFilename, PyObject* directory) {
    // run names a module global, so the thread calls whatever function that global holds at this
    // moment, such as AsterSolve.
    Ref target = m.get(run);
    Ref args = host::tuple(tovix, tovixFilename, directory);
    Ref Thread = host::getattr(m.get(global::threading).get(), "Thread");
    Ref sta_thread = host::call_keywords(Thread.get(), {}, {{"target", target}, {"args", args}});
#if PY_VERSION_HEX >= 0x030A0000
    // setDaemon is deprecated from 3.10: it warns, and fails under -W error.
    host::setattr(sta_thread.get(), "daemon", Py_True);
#else
    host::call_method(sta_thread.get(), "setDaemon", Py_True);
#endif
    // join follows start at once, so the caller blocks until the run ends; an exception raised in
    // the run stays on the worker thread, and the caller just reads _Solution_, which in_apartment
    // cleared and only a successful run sets.
    host::call_method(sta_thread.get(), "start");
    host::call_method(sta_thread.get(), "join");
    return m.get(global::Solution);
}

// What both solve-model functions do first: a model of the kind that
// `code` (a calculation-code class) names, and no solution yet.
void start_solve(const Module& m, PyObject* tovix, const char* code, const char* not_of_kind) {
    // Both checks raise OSError, and _Solution_ is cleared only once they pass; core is loaded
    // first because the code class is imported from it.
    if (host::equal(tovix, Py_None)) host::raise(PyExc_OSError, "Invalid tovix.");
    load(m, asm_::core);
    Ref Code = m.import_from(space::core, code);
    if (!is_code(tovix, Code.get())) host::raise(PyExc_OSError, not_of_kind);
    m.set(global::Solution, Py_None);
}

}  // namespace

Ref solve(const Module& m, PyObject* filename, PyObject* solvername, PyObject* sandbox) {
    // A missing file is reported by printing, not raising, and nothing else is touched, so the
    // current solution and temp directory survive.
    if (!exists(m, filename)) {
        m.print(host::text("Invalid filename"));
        return host::none();
    }
    // Disposing first also deletes the previous sandbox directory before a new one may be made
    // here.
    m.call(global::disposeSolution);
    Ref tovixFilename = Ref::borrow(filename);
    // The .fre and .thf paths are taken beside the original file, before any copying.
    Ref frefilename = product::fre_file(m, m.os_path("dirname", tovixFilename).get(), filename);
    Ref thffile = m.call(global::find_first_file, m.os_path("dirname", tovixFilename),
                         host::text(product::ending::thf));
    Ref directory;
    if (host::truth(sandbox)) {
        directory = product::temp_path(m);
    } else {
        directory = m.os_path("dirname", tovixFilename);
    }
    // Copying runs only when the directory does not exist yet: it is made, gets the model plus its
    // .fre and .thf when present, and is recorded for disposeSolution to delete; an existing
    // directory means the model is solved where it is.
    if (!exists(m, directory.get())) {
        m.os("makedirs", directory);
        // From here tovixFilename is the copy, so loading and solving both use the sandbox file.
        tovixFilename = m.os_path("join", directory, m.os_path("basename", filename));
        host::call_method(m.get(global::shutil).get(), "copy", filename, tovixFilename);
        if (exists(m, frefilename.get())) copy_into(m, frefilename.get(), directory.get());
        if (exists(m, thffile.get())) copy_into(m, thffile.get(), directory.get());
        m.set(global::tempDirectory, directory);
    }
    // On a load failure the sandbox directory stays until the next disposeSolution.
    Ref tovix = m.call(global::loadTovix, tovixFilename);
    if (host::equal(tovix.get(), Py_None)) {
        m.print(host::text("Invalid tovix"));
        return host::none();
    }
    load(m, asm_::core);
    auto codes = m.import_from(space::core, {cls::PipingCode, cls::StructureCode});
    Ref& PipingCode = codes[0];
    Ref& StructureCode = codes[1];
    // Piping is tested first; a model of neither code returns None with no solver run.
    if (is_code(tovix.get(), PipingCode.get())) {
        m.call(global::solvePipingModel, tovix, tovixFilename, solvername, directory);
        return m.get(global::Solution);
    }
    if (is_code(tovix.get(), StructureCode.get())) {
        m.call(global::solveStructureModel, tovix, tovixFilename, directory);
        return m.get(global::Solution);
    }
    return host::none();
}

Ref solvePipingModel(const Module& m, PyObject* tovix, PyObject* tovixFilename,
                     PyObject* solvername, PyObject* directory) {
    start_solve(m, tovix, cls::PipingCode, "The tovix is not a piping model.");
    if (host::equal(solvername, host::text(solver::aster).get())) {
        // An unset _Aster_ makes this return None silently, with _Solution_ already cleared by
        // start_solve.
        if (host::equal(m.get(global::Aster).get(), Py_None)) return host::none();
        // Code_Aster needs the helper assembly besides the SDK; the PipeStress branch loads only
        // the SDK and its own.
        load(m, asm_::sdk);
        load(m, asm_::helper);
        load(m, asm_::aster);
        return run_on_worker(m, global::AsterSolve, tovix, tovixFilename, directory);
    }
    if (host::equal(solvername, host::text(solver::pipestress).get())) {
        if (host::equal(m.get(global::PipeStress).get(), Py_None)) return host::none();
        load(m, asm_::sdk);
        load(m, asm_::pipestress);
        return run_on_worker(m, global::PipeStressSolve, tovix, tovixFilename, directory);
    }
    m.print(host::text(invalid_solver_name.c_str()));
    return host::none();
}

Ref solveStructureModel(const Module& m, PyObject* tovix, PyObject* tovixFilename,
                        PyObject* directory) {
    // Structure models always go to Code_Aster; there is no solver choice.
    start_solve(m, tovix, cls::StructureCode, "The tovix is not a structure model.");
    if (host::equal(m.get(global::Aster).get(), Py_None)) return host::none();
    load(m, asm_::sdk);
    load(m, asm_::helper);
    load(m, asm_::aster);
    return run_on_worker(m, global::AsterSolve, tovix, tovixFilename, directory);
}

Ref disposeSolution(const Module& m) {
    // Dispose runs before the global is cleared, so the solver's resources are released rather
    // than left to collection.
    if (host::not_equal(m.get(global::Solution).get(), Py_None)) {
        host::call_method(m.get(global::Solution).get(), mem::Dispose);
        m.set(global::Solution, Py_None);
    }
    try {
        // The truth test skips isdir for None or an empty path; _tempDirectory_ is not reset here,
        // so once the directory is gone isdir is false and later calls skip it.
        if (host::truth(m.get(global::tempDirectory).get()) &&
            host::truth(m.os_path("isdir", m.get(global::tempDirectory)).get()))
            host::call_method(m.get(global::shutil).get(), "rmtree",
                              m.get(global::tempDirectory));
    } catch (const host::Error&) {
        // Only an exception matching Exception is taken, printed and swallowed; for anything else
        // error is empty and the original is rethrown.
        Ref error = host::take_error(PyExc_Exception);
        if (!error) throw;
        m.print(host::text("Impossible to delete temp directory :"), error);
    }
    return host::none();
}

}  // namespace solving
