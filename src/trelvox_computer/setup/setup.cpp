// setup_trelvox_computer: binds the module to one installation of the suite.
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"
#include "setup/setup.hpp"

namespace setup {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;
namespace global = product::global;

// The calling thread formats and parses in "en-US" from now on.
void set_culture(const Module& m) {
    product::reference_framework(m);
    Ref CultureInfo = m.import_from(space::globalization, cls::CultureInfo);
    Ref Thread = m.import_from(space::threading, cls::Thread);
    m.set(global::CultureInfo, host::call(CultureInfo.get(), host::text(product::culture)));
    product::use_culture(m, Thread.get());
}

void require_exists(const Module& m, PyObject* path) {
    if (product::exists(m, path)) return;
    host::raise_format(PyExc_FileNotFoundError, "The directory '%S' does not exist.", path);
}

// json.load(f) for open(path, "r", encoding="utf-8"), closed even when
// parsing fails.
Ref read_json(const Module& m, PyObject* path) {
    Ref file = host::call_keywords(m.get(global::open).get(), {path, host::text("r").get()},
                                   {{"encoding", host::text("utf-8")}});
    Ref document;
    host::finally([&] { document = host::call_method(m.get(global::json).get(), "load", file); },
                  [&] { host::call_method(file.get(), "close"); });
    return document;
}

// Unpacks a two-element result into two globals.
void unpack_into(const Module& m, PyObject* pair, const global::State& first,
                 const global::State& second) {
    Ref iterator = host::iter(pair);
    Ref values[2];
    for (int got = 0; got < 2; ++got)
        if (!(values[got] = host::next(iterator.get())))
            host::raise_format(PyExc_ValueError,
                               "not enough values to unpack (expected 2, got %d)", got);
    if (host::next(iterator.get()))
        host::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    m.set(first, values[0]);
    m.set(second, values[1]);
}

// The application object and the command controller, bound together.
void create_application(const Module& m) {
    product::load(m, asm_::sdk);
    Ref TrelvoxApplication = m.import_from(space::sdk, cls::TrelvoxApplication);
    m.set(global::Application, host::call(TrelvoxApplication.get()));
    product::load(m, asm_::core);
    Ref CommandController = m.import_from(space::core, cls::CommandController);
    m.set(global::commandController, host::call(CommandController.get()));
    host::call_method(m.get(global::commandController).get(), mem::SetApplication,
                      m.get(global::Application));
}

}  // namespace

// The module selector is taken and not used: set-up is the same for all.
Ref setup_trelvox_computer(const Module& m, PyObject* quendra_installation_directory,
                           PyObject* /* trelvoxModule */) {
    set_culture(m);
    require_exists(m, quendra_installation_directory);
    require_exists(m, m.get(global::settingsPath).get());
    require_exists(m, m.get(global::dataSourcesPath).get());
    m.set(global::exePath, quendra_installation_directory);
    m.set(global::dllPath, m.os_path("join", quendra_installation_directory,
                                     host::text(product::extensions_folder)));
    Ref settings = read_json(m, m.get(global::settingsPath).get());
    unpack_into(m, m.call(global::FindSolverPaths, settings).get(), global::Aster,
                global::PipeStress);
    Ref dataSources = read_json(m, m.get(global::dataSourcesPath).get());
    unpack_into(m, m.call(global::FindDataProjectPaths, dataSources).get(), global::dataPath,
                global::projectPath);
    m.set(global::validSetup, Py_False);
    if (product::exists(m, m.get(global::dllPath).get())) {
        // Before the loads: load_dll applies the set-up guard.
        m.set(global::validSetup, Py_True);
        create_application(m);
    }
    return m.get(global::validSetup);
}

}  // namespace setup
