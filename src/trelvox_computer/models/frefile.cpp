// writeFreFile: the PIPESTRESS input of a model, written by the model
// itself with the options the suite's settings hold.
#include "models/models.hpp"
#include "product/globals.hpp"
#include "product/product.hpp"
#include "product/suite.hpp"

namespace models {
namespace {

namespace asm_ = product::assembly;
namespace fre = product::fre;
namespace mem = product::member;
namespace global = product::global;

// Reads one option through the settings controller's GetSettingValue, passing section and key as
// Python str; the value comes back untouched, so callers convert it themselves.
Ref setting(PyObject* settings, const char* section, const char* key) {
    return host::call_method(settings, mem::GetSettingValue, host::text(section),
                             host::text(key));
}

// int(value), with `int` looked up like any other global.
Ref integer(const Module& m, const Ref& value) { return m.call(global::int_, value); }

// int(value) == 1: "1" turns an option on, any other integer leaves it off.
PyObject* flag(const Module& m, PyObject* settings, const char* section, const char* key) {
    // The value goes through int() first, so the text "1" and the integer 1 both turn the option
    // on; a value int() cannot read raises, and writeFreFile stops before writing.
    Ref value = integer(m, setting(settings, section, key));
    Ref one = host::integer(1);
    // The result is one of the interpreter's bool singletons, returned without a reference of our
    // own, so callers pass it on without owning it.
    return host::equal(value.get(), one.get()) ? Py_True : Py_False;
}

}  // namespace

Ref writeFreFile(const Module& m, PyObject* tovix, PyObject* tovixFilename) {
    // The native library is checked and initialised before any file is touched: if it is missing,
    // OSError names it and the old input stays in place.
    product::load(m, asm_::core);
    Ref PSLibrary = m.import_from(product::space::core, product::cls::PSLibrary);
    Ref PSLibraryFilename =
        m.os_path("join", m.get(global::dllPath), host::text(asm_::pipestress_native));
    if (!product::exists(m, PSLibraryFilename.get()))
        host::raise_format(PyExc_OSError, "Invalid setup! %s not found!", asm_::pipestress_native);
    host::call_method(PSLibrary.get(), mem::Initialize, PSLibraryFilename);

    Ref frefile = product::fre_file(m, m.os_path("dirname", tovixFilename).get(), tovixFilename);
    // An existing input is removed first; a removal error that discard_if_exception clears is
    // dropped, and anything it leaves set, such as an interrupt, propagates.
    if (product::exists(m, frefile.get())) {
        try {
            m.os("remove", frefile);
        } catch (const host::Error&) {
            // A file we cannot remove is overwritten, or refused, by the writer.
            if (!host::discard_if_exception()) throw;
        }
    }

    Ref settings = host::call_method(m.get(global::Application).get(), mem::GetSettingsController);
    // Without a settings controller nothing is written and None comes back, even though the old
    // input may already be gone.
    if (!host::not_equal(settings.get(), Py_None)) return host::none();
    Ref maxLength = integer(m, setting(settings.get(), fre::pipestress, fre::MaxFieldLength));
    Ref s = setting(settings.get(), fre::pipestress, fre::RotationUnits);
    // For example, "Degrees" gives option 1, "Milliradians" gives 2, and any other value, text or
    // not, gives 0.
    long rotation = host::equal(s.get(), host::text(fre::Degrees).get())        ? 1
                    : host::equal(s.get(), host::text(fre::Milliradians).get()) ? 2
                                                                                : 0;
    Ref rotationOption = host::integer(rotation);
    PyObject* inlineRestraints = flag(m, settings.get(), fre::pipestress, fre::RestraintsInline);
    PyObject* inlineDLCS = flag(m, settings.get(), fre::pipestress, fre::DlcsInline);
    PyObject* inlineINDI = flag(m, settings.get(), fre::pipestress, fre::IndiInline);
    PyObject* writeImperial = flag(m, settings.get(), fre::quendra, fre::ImperialNotation);

    // Positional call: the options sit in fixed slots between constant False and None arguments,
    // so moving one changes which option it sets.
    host::call_method(tovix, mem::WriteFreFile, frefile, Py_None, maxLength, rotationOption,
                      Py_False, writeImperial, inlineRestraints, inlineDLCS, inlineINDI, Py_False,
                      Py_None, Py_None);
    return host::none();
}

}  // namespace models
