// writeFreFile: the PIPESTRESS input of a model, written by the model
// itself with the options the suite's settings hold.
#include "models/models.hpp"
#include "product/product.hpp"

namespace models {
namespace {

namespace asm_ = product::assembly;
namespace mem = product::member;

// Sections and keys of the suite's settings that shape the solver input.
constexpr const char* pipestress = "PIPESTRESS";
constexpr const char* quendra = "QUENDRA";

Ref setting(PyObject* settings, const char* section, const char* key) {
    return host::call_method(settings, mem::GetSettingValue, host::text(section),
                             host::text(key));
}

// int(value), with `int` looked up like any other global.
Ref integer(const Module& m, const Ref& value) { return m.call("int", value); }

// int(value) == 1: "1" turns an option on, any other integer leaves it off.
PyObject* flag(const Module& m, PyObject* settings, const char* section, const char* key) {
    Ref value = integer(m, setting(settings, section, key));
    Ref one = host::check(PyLong_FromLong(1));
    return host::equal(value.get(), one.get()) ? Py_True : Py_False;
}

// The model's ".fre" file in its directory, else "conception.fre" there.
Ref fre_file_name(const Module& m, PyObject* tovixFilename) {
    Ref directory = m.os_path("dirname", tovixFilename);
    Ref basename = m.os_path("basename", tovixFilename);
    Ref parts = m.os_path("splitext", basename);
    Ref studyname = host::check(PySequence_GetItem(parts.get(), 0));
    Ref extension = host::text(".fre");
    Ref name = host::check(PyNumber_Add(studyname.get(), extension.get()));
    Ref frefile = m.os_path("join", directory, name);
    if (!host::truth(m.os_path("exists", frefile).get()))
        frefile = m.os_path("join", directory, host::text("conception.fre"));
    return frefile;
}

}  // namespace

Ref writeFreFile(const Module& m, Args a) {
    PyObject* tovix = a[0];
    PyObject* tovixFilename = a[1];
    m.call("load_dll", host::text(asm_::core));
    Ref PSLibrary = m.import_from(product::space::core, product::cls::PSLibrary);
    Ref PSLibraryFilename =
        m.os_path("join", m.get("_dllPath_"), host::text(asm_::pipestress_native));
    if (!host::truth(m.os_path("exists", PSLibraryFilename).get()))
        host::raise(PyExc_OSError, "Invalid setup! Trelvox.PipeStress.lib not found!");
    host::call_method(PSLibrary.get(), mem::Initialize, PSLibraryFilename);

    Ref frefile = fre_file_name(m, tovixFilename);
    if (host::truth(m.os_path("exists", frefile).get())) {
        try {
            m.os("remove", frefile);
        } catch (const host::Error&) {
            // A file we cannot remove is overwritten, or refused, by the writer.
            if (!host::discard_if_exception()) throw;
        }
    }

    Ref settings = host::call_method(m.get("_Application_").get(), mem::GetSettingsController);
    if (!host::not_equal(settings.get(), Py_None)) return host::none();
    Ref maxLength = integer(m, setting(settings.get(), pipestress, "MAX FIELD LENGTH"));
    Ref s = setting(settings.get(), pipestress, "ROTATION UNITS");
    long rotation = host::equal(s.get(), host::text("Degrees").get())        ? 1
                    : host::equal(s.get(), host::text("Milliradians").get()) ? 2
                                                                              : 0;
    Ref rotationOption = host::check(PyLong_FromLong(rotation));
    PyObject* inlineRestraints = flag(m, settings.get(), pipestress, "GENERATE RESTRAINTS INLINE");
    PyObject* inlineDLCS = flag(m, settings.get(), pipestress, "GENERATE DLCS INLINE");
    PyObject* inlineINDI = flag(m, settings.get(), pipestress, "GENERATE INDI INLINE");
    PyObject* writeImperial = flag(m, settings.get(), quendra, "USE IMPERIAL NOTATION");

    host::call_method(tovix, mem::WriteFreFile, frefile, Py_None, maxLength, rotationOption,
                      Py_False, writeImperial, inlineRestraints, inlineDLCS, inlineINDI, Py_False,
                      Py_None, Py_None);
    return host::none();
}

}  // namespace models
