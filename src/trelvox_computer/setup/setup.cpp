// setup_trelvox_computer: binds the module to one installation of the suite.
#include "product/product.hpp"
#include "product/suite.hpp"
#include "setup/setup.hpp"

namespace setup {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;

// The calling thread formats and parses in "en-US" from now on.
void set_culture(const Module& m) {
    host::call_method(m.get("clr").get(), "AddReference", host::text(product::mscorlib));
    Ref CultureInfo = m.import_from(space::globalization, cls::CultureInfo);
    Ref Thread = m.import_from(space::threading, cls::Thread);
    m.set("_CultureInfo_", host::call(CultureInfo.get(), host::text(product::culture)));
    product::use_culture(m, Thread.get());
}

void require_exists(const Module& m, PyObject* path) {
    if (product::exists(m, path)) return;
    host::raise_format(PyExc_FileNotFoundError, "The directory '%S' does not exist.", path);
}

// json.load(f) for open(path, "r", encoding="utf-8"), closed even when
// parsing fails.
Ref read_json(const Module& m, PyObject* path) {
    Ref open = m.get("open");
    Ref args = host::check(Py_BuildValue("(Os)", path, "r"));
    Ref kwargs = host::check(Py_BuildValue("{s:s}", "encoding", "utf-8"));
    Ref file = host::check(PyObject_Call(open.get(), args.get(), kwargs.get()));
    Ref document;
    try {
        document = host::call_method(m.get("json").get(), "load", file);
    } catch (const host::Error&) {
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyObject* closed = PyObject_CallMethod(file.get(), "close", nullptr);
        if (closed) {
            Py_DECREF(closed);
            PyErr_Restore(type, value, traceback);
        } else {
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(traceback);
        }
        throw;
    }
    host::call_method(file.get(), "close");
    return document;
}

// Unpacks a two-element result into two globals.
void unpack_into(const Module& m, PyObject* pair, const char* first, const char* second) {
    Ref iterator = host::check(PyObject_GetIter(pair));
    Ref values[2];
    for (Ref& value : values) {
        value = Ref::steal(PyIter_Next(iterator.get()));
        if (!value) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)",
                             &value == values ? 0 : 1);
            throw host::Error{};
        }
    }
    if (Ref extra = Ref::steal(PyIter_Next(iterator.get()))) {
        PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
        throw host::Error{};
    }
    if (PyErr_Occurred()) throw host::Error{};
    m.set(first, values[0]);
    m.set(second, values[1]);
}

// The application object and the command controller, bound together.
void create_application(const Module& m) {
    product::load(m, asm_::sdk);
    Ref TrelvoxApplication = m.import_from(space::sdk, cls::TrelvoxApplication);
    m.set("_Application_", host::call(TrelvoxApplication.get()));
    product::load(m, asm_::core);
    Ref CommandController = m.import_from(space::core, cls::CommandController);
    m.set("_commandController_", host::call(CommandController.get()));
    host::call_method(m.get("_commandController_").get(), mem::SetApplication,
                      m.get("_Application_"));
}

}  // namespace

Ref setup_trelvox_computer(const Module& m, Args a) {
    PyObject* quendra_installation_directory = a[0];
    set_culture(m);
    require_exists(m, quendra_installation_directory);
    require_exists(m, m.get("_settingsPath_").get());
    require_exists(m, m.get("_dataSourcesPath_").get());
    m.set("_exePath_", quendra_installation_directory);
    m.set("_dllPath_", m.os_path("join", quendra_installation_directory, host::text(product::extensions_folder)));
    Ref settings = read_json(m, m.get("_settingsPath_").get());
    unpack_into(m, m.call("FindSolverPaths", settings).get(), "_Aster_", "_PipeStress_");
    Ref dataSources = read_json(m, m.get("_dataSourcesPath_").get());
    unpack_into(m, m.call("FindDataProjectPaths", dataSources).get(), "_dataPath_",
                "_projectPath_");
    m.set("_validSetup_", Py_False);
    if (product::exists(m, m.get("_dllPath_").get())) {
        // Before the loads: load_dll applies the set-up guard.
        m.set("_validSetup_", Py_True);
        create_application(m);
    }
    return m.get("_validSetup_");
}

}  // namespace setup
