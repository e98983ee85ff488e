// Model documents: open, find, save and create tovix models.  The Model
// object reads and writes its own file; these functions only decide the
// order of loads and calls around it and which failures become None.
#include "models/models.hpp"
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"

namespace models {
namespace {

namespace asm_ = product::assembly;
namespace cls = product::cls;
namespace mem = product::member;
namespace space = product::space;
namespace global = product::global;

using product::load;

// createPipingTovix / createStructureTovix: the kind is the .NET
// enumeration's member, never the module's own TrelvoxModule.
Ref create_of_kind(const Module& m, const char* kind) {
    return m.call(global::createTovix, product::module_kind(m, kind));
}

}  // namespace

Ref loadTovix(const Module& m, PyObject* tovixFilename) {
    // A missing file costs no assembly load (and prints nothing).
    if (!product::exists(m, tovixFilename)) return host::none();
    load(m, asm_::sdk);
    load(m, asm_::helper);
    load(m, asm_::core);
    Ref Model = m.import_from(space::core, cls::Model);
    Ref tovix = host::call(Model.get());
    try {
        host::call_method(tovix.get(), mem::LoadFromFile, tovixFilename);
    } catch (const host::Error&) {
        // A file that is no model is "not found"; an interrupt still stops
        // the script.
        if (host::discard_if_exception()) return host::none();
        throw;
    }
    return tovix;
}

Ref saveTovix(const Module& m, PyObject* tovix, PyObject* tovixFilename) {
    if (!host::not_equal(tovix, Py_None)) return host::none();
    host::call_method(tovix, mem::SaveToFile, tovixFilename);
    m.call(global::writeFreFile, tovix, tovixFilename);
    return host::none();
}

Ref getTovix(const Module& m, PyObject* directory) {
    return m.call(global::find_first_file, directory, host::text(product::ending::tovix));
}

Ref createTovix(const Module& m, PyObject* module) {
    // No guard of its own: the first load_dll applies it.
    load(m, asm_::helper);
    load(m, asm_::core);
    std::vector<Ref> classes = m.import_from(space::core, {cls::Model, cls::Layer});
    const Ref& Model = classes[0];
    const Ref& Layer = classes[1];
    Ref tovix = host::call(Model.get(), module);
    Ref layer = host::call(Layer.get(), host::text("0"));
    Ref layers = host::getattr(tovix.get(), mem::Layers);
    host::call_method(layers.get(), mem::Add, layer);
    return tovix;
}

Ref createPipingTovix(const Module& m) { return create_of_kind(m, product::member::Quendra); }

Ref createStructureTovix(const Module& m) {
    return create_of_kind(m, product::member::Zorvane);
}

}  // namespace models
