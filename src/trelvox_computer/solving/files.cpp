// File-system helpers: the first file with an ending, a directory copied to
// a new temporary directory.
#include "solving/solving.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace solving {
namespace {

// On PyPy each object that crosses into C costs a copy (a microsecond or
// more for a name, more for a long text), so find_first_file never lets
// the names cross one by one: the listing is joined with "\0" (no file name
// holds one), lower-cased and encoded by the host, and only those bytes are
// scanned here.  Intermediate texts stay inside one-element host lists so
// that they never cross either.  Names that end with ext are then fetched
// by index for the file test.  str.lower() cannot see past a "\0" (final
// sigma is the only context it looks at), so lowering the joined text
// lowers each name as on its own.  Anything unusual (names that are not all
// exactly str, a lone surrogate) goes the per-name way.

constexpr Py_ssize_t first_chunk = 1024;  // a first match is often early

Ref builtin(const char* name) {
    PyObject* found = PyDict_GetItemString(PyEval_GetBuiltins(), name);  // borrowed
    if (!found) host::raise(PyExc_SystemError, "missing builtin");
    return Ref::borrow(found);
}

Ref str_method(const char* name) {
    return host::getattr(reinterpret_cast<PyObject*>(&PyUnicode_Type), name);
}

Ref tuple_of(PyObject* item) { return host::check(PyTuple_Pack(1, item)); }

// map(function, *iterables): a lazy host iterator, nothing crosses yet.
Ref map(PyObject* function, PyObject* first, PyObject* second = nullptr) {
    Ref map_type = builtin("map");
    return second ? host::call(map_type.get(), function, first, second)
                  : host::call(map_type.get(), function, first);
}

// The first value of a host iterator.
Ref first(const Ref& iterator) {
    PyObject* next = PyIter_Next(iterator.get());
    if (!next && !PyErr_Occurred()) host::raise(PyExc_SystemError, "empty host iterator");
    return host::check(next);
}

// Runs step() and reports false when it raised `type` (discarded).
template <class Step>
bool unless_raises(PyObject* type, Step step) {
    try {
        step();
        return true;
    } catch (const host::Error&) {
        if (!PyErr_ExceptionMatches(type)) throw;
        PyErr_Clear();
        return false;
    }
}

// Only the host's own listing function is known to give plain str (or
// bytes) names without "\0".
bool is_host_listdir(PyObject* listdir) {
    for (const char* name : {"posix", "nt"}) {
        Ref key = host::text(name);
        PyObject* module = PyImport_GetModule(key.get());
        if (!module) {
            if (PyErr_Occurred()) throw host::Error{};
            continue;
        }
        Ref owned = Ref::steal(module);
        PyObject* found = PyObject_GetAttrString(module, "listdir");
        if (!found) throw host::Error{};
        return Ref::steal(found).get() == listdir;
    }
    return false;
}

bool all_plain_str(PyObject* names) {
    Ref types = host::check(PySet_New(map(reinterpret_cast<PyObject*>(&PyType_Type), names).get()));
    Py_ssize_t kinds = PySet_Size(types.get());
    if (kinds < 0) throw host::Error{};
    return kinds == 0 ||
           (kinds == 1 && host::check(PySet_Contains(
                              types.get(), reinterpret_cast<PyObject*>(&PyUnicode_Type))));
}

// The lower-cased listing as UTF-8 bytes in a buffer of our own.
class Listing {
public:
    ~Listing() {
        if (view_.obj) PyBuffer_Release(&view_);
    }
    char* data() const { return static_cast<char*>(view_.buf); }
    Py_ssize_t size() const { return view_.len; }

    // False when `names` must go the per-name way.
    // `count` is checked against the "\0" separators when > 0.
    bool join(PyObject* names, Py_ssize_t count) {
        Ref separator = host::text(std::string_view("\0", 1));
        Ref joined;  // [text], the text never crossing
        if (!unless_raises(PyExc_TypeError, [&] {
                joined = host::check(PySequence_List(
                    map(str_method("join").get(), tuple_of(separator.get()).get(),
                        tuple_of(names).get()).get()));
            }))
            return false;
        bool ascii = host::truth(first(map(str_method("isascii").get(), joined.get())).get());
        Ref text = joined;
        // The names are found again by their "\0"s in the lowered text, so
        // a name that lower() makes longer ('İ') shifts nothing.
        if (!ascii)
            text = host::check(PySequence_List(map(str_method("lower").get(), joined.get()).get()));
        Ref bytes;
        if (!unless_raises(PyExc_UnicodeError, [&] {
                Ref encoding = host::text("utf-8");
                bytes = first(map(builtin("bytearray").get(), text.get(),
                                  tuple_of(encoding.get()).get()));
            }))
            return false;
        host::check(PyObject_GetBuffer(bytes.get(), &view_, PyBUF_WRITABLE));
        // A name holding "\0" (from a listing function of a script's own)
        // would shift every later name.
        if (count > 0 && std::count(data(), data() + size(), '\0') != count - 1) return false;
        // ASCII lower-casing is str.lower() for ASCII text.
        if (ascii) {
            auto* bytes = reinterpret_cast<unsigned char*>(data());
            for (Py_ssize_t i = 0, n = size(); i < n; ++i)
                if (static_cast<unsigned>(bytes[i] - 'A') < 26u)
                    bytes[i] = static_cast<unsigned char>(bytes[i] + ('a' - 'A'));
        }
        return true;
    }

    char* begin() const { return data(); }
    char* end() const { return data() + size(); }

private:
    Py_buffer view_{};
};

const char* find(const char* at, const char* end, const std::string& needle) {
#ifdef __GLIBC__
    return static_cast<const char*>(
        memmem(at, static_cast<std::size_t>(end - at), needle.data(), needle.size()));
#else
    std::string_view text(at, static_cast<std::size_t>(end - at));
    std::size_t found = text.find(needle);
    return found == std::string_view::npos ? nullptr : at + found;
#endif
}

// Calls visit(index) for each name of the listing that ends with `ending`,
// in order, from name `from` on, until visit returns true.  UTF-8 is
// self-synchronising: a byte-wise ending is a code-point ending.
template <class Visit>
bool each_ending_with(const Listing& listing, std::string_view ending, Py_ssize_t from,
                      Visit visit) {
    const char* text = listing.begin();
    const char* end = listing.end();
    Py_ssize_t index = 0;
    const char* counted = text;  // NULs before here are counted in index
    auto index_at = [&](const char* at) {
        index += std::count(counted, at, '\0');
        counted = at;
        return index;
    };
    if (ending.find('\0') != std::string_view::npos) return false;  // no name holds one
    if (ending.empty()) {
        // Every name ends with "": each name from `from` on.
        for (const char* start = text;; ) {
            Py_ssize_t i = index_at(start);
            if (i >= from && visit(i)) return true;
            const char* stop = static_cast<const char*>(std::memchr(start, '\0', end - start));
            if (!stop) return false;
            start = stop + 1;
        }
    }
    // Each place where ending is followed by "\0" or the end of the text.
    std::string needle(ending);
    needle.push_back('\0');
    for (const char* at = text;;) {
        const char* found = find(at, end, needle);
        const char* stop;
        if (found) {
            stop = found + ending.size();
        } else if (end - at >= static_cast<Py_ssize_t>(ending.size()) &&
                   std::memcmp(end - ending.size(), ending.data(), ending.size()) == 0) {
            stop = end;
        } else {
            return false;
        }
        Py_ssize_t i = index_at(stop);
        if (i >= from && visit(i)) return true;
        if (stop == end) return false;
        at = stop + 1;
    }
}

// Any listing, any names, any ext: one name at a time.
Ref first_file_per_name(const Module& m, PyObject* directory, PyObject* names, PyObject* ext) {
    Ref iterator = host::check(PyObject_GetIter(names));
    while (PyObject* next = PyIter_Next(iterator.get())) {
        Ref name = Ref::steal(next);
        Ref lowered = host::call_method(name.get(), "lower");
        if (!host::truth(host::call_method(lowered.get(), "endswith", ext).get())) continue;
        Ref path = m.os_path("join", directory, name);
        if (host::truth(m.os_path("isfile", path).get())) return path;
    }
    if (PyErr_Occurred()) throw host::Error{};
    return host::text("");
}

#ifdef PYPY_VERSION
// The host's listing gives names of one type, str or bytes, after the
// type of the directory asked for.
bool listing_of_str(PyObject* names) {
    const Py_ssize_t count = PyObject_Length(names);
    if (count < 0) throw host::Error{};
    if (count == 0) return true;
    Ref position = host::check(PyLong_FromLong(0));
    Ref first = host::check(PyObject_GetItem(names, position.get()));
    return PyUnicode_CheckExact(first.get());
}

// itertools.repeat, looked up once and kept for the process.  Not behind a
// function-local static: its guard would be held across the import, during
// which another thread can take the interpreter lock and then wait on the
// guard for ever.
PyObject* itertools_repeat() {
    static PyObject* repeat = nullptr;  // read and written with the lock held
    if (!repeat) {
        Ref found = host::getattr(host::check(PyImport_ImportModule("itertools")).get(), "repeat");
        if (!repeat) repeat = found.release();  // unless another thread got there meanwhile
    }
    return repeat;
}

// On PyPy, str.join called from C costs more than the whole plain loop
// does under the JIT (measured: 1.2 ms against 0.75 ms for 50,000 names),
// so there the host runs the per-name test itself, in a loop it compiles:
//     hits = map(str.endswith, map(str.lower, iter(names)), repeat(ext))
// any(hits) stops just after the first name that passes, and the next
// any(hits) goes on from there.  Only that name crosses: its index is what
// the list's iterator has consumed.  The steps per name are the plain
// rule's own, so this is only for a list of exact str that no one else
// holds (the host's own listing, of str), where str.lower is the names'.
Ref first_file_by_host(const Module& m, PyObject* directory, PyObject* names, PyObject* ext) {
    PyObject* repeat = itertools_repeat();
    const Py_ssize_t count = PyObject_Length(names);
    if (count < 0) throw host::Error{};
    Ref iterator = host::check(PyObject_GetIter(names));
    Ref lowered = map(str_method("lower").get(), iterator.get());
    Ref hits = map(str_method("endswith").get(), lowered.get(), host::call(repeat, ext).get());
    Ref any = builtin("any");
    while (host::truth(host::call(any.get(), hits).get())) {
        const Py_ssize_t left = PyObject_LengthHint(iterator.get(), 0);
        if (left < 0) throw host::Error{};
        Ref position = host::check(PyLong_FromSsize_t(count - left - 1));
        Ref name = host::check(PyObject_GetItem(names, position.get()));
        Ref path = m.os_path("join", directory, name);
        if (host::truth(m.os_path("isfile", path).get())) return path;
    }
    return host::text("");
}
#endif

}  // namespace

Ref find_first_file(const Module& m, Args a) {
    PyObject* directory = a[0];
    PyObject* ext = a[1];
    Ref listdir = host::getattr(m.get("os").get(), "listdir");
    Ref names = host::call(listdir.get(), directory);
#ifdef PYPY_VERSION
    if (PyList_CheckExact(names.get()) && is_host_listdir(listdir.get()) &&
        listing_of_str(names.get()))
        return first_file_by_host(m, directory, names.get(), ext);
#endif
    Py_ssize_t ending_size = 0;
    const char* ending_data = nullptr;
    if (PyUnicode_CheckExact(ext) && PyList_CheckExact(names.get())) {
        ending_data = PyUnicode_AsUTF8AndSize(ext, &ending_size);
        if (!ending_data) {
            if (!PyErr_ExceptionMatches(PyExc_UnicodeError)) throw host::Error{};
            PyErr_Clear();  // a lone surrogate: the per-name way
        }
    }
    // Names from the host's own listing need no check of their types.
    bool host_names = is_host_listdir(listdir.get());
    if (!ending_data || (!host_names && !all_plain_str(names.get())))
        return first_file_per_name(m, directory, names.get(), ext);
    std::string_view ending(ending_data, static_cast<std::size_t>(ending_size));

    Py_ssize_t count = PyList_GET_SIZE(names.get());
    if (count == 0) return host::text("");
    Ref path;
    auto is_file = [&](PyObject* list, Py_ssize_t index) {
        Ref position = host::check(PyLong_FromSsize_t(index));
        // Not PyList_GetItem: on PyPy that turns every item into a C object.
        Ref name = host::check(PyObject_GetItem(list, position.get()));
        path = m.os_path("join", directory, name);
        return host::truth(m.os_path("isfile", path).get());
    };
    // The first names on their own, then the whole listing past them.
    Py_ssize_t done = 0;
    if (count > 2 * first_chunk) {
        Ref part = host::check(PyList_GetSlice(names.get(), 0, first_chunk));
        Listing listing;
        if (!listing.join(part.get(), host_names ? 0 : first_chunk))
            return first_file_per_name(m, directory, names.get(), ext);
        if (each_ending_with(listing, ending, 0,
                             [&](Py_ssize_t i) { return is_file(part.get(), i); }))
            return path;
        done = first_chunk;
    }
    Listing listing;
    if (!listing.join(names.get(), host_names ? 0 : count)) {
        Ref rest = host::check(PyList_GetSlice(names.get(), done, count));
        return first_file_per_name(m, directory, rest.get(), ext);
    }
    if (each_ending_with(listing, ending, done,
                         [&](Py_ssize_t i) { return is_file(names.get(), i); }))
        return path;
    return host::text("");
}

Ref copyDirectoryToTemp(const Module& m, Args a) {
    PyObject* directory = a[0];
    Ref temp = host::call_method(m.get("tempfile").get(), "gettempdir");
    Ref uuid = host::call_method(m.get("uuid").get(), "uuid4");
    Ref tempDirectory = m.os_path("join", temp, host::check(PyObject_Str(uuid.get())));
    try {
        Ref copytree = host::getattr(m.get("shutil").get(), "copytree");
        host::call_keywords(copytree.get(), {directory, tempDirectory.get()}, {"dirs_exist_ok"},
                            {Py_True});
    } catch (const host::Error&) {
        if (!host::discard_if_exception()) throw;
        return host::text("");
    }
    return tempDirectory;
}

}  // namespace solving
