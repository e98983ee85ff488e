#include "host/host.hpp"

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace host {

PyObject* name(const char* text) {
    // Keyed by the text, not its address: a buffer that is no literal may
    // hold another name at the same address later.  The tables are only
    // touched with the interpreter lock held, and live as long as the
    // process: a thread still running at exit may look a name up after
    // static destructors have run.  A small direct-mapped cache answers the
    // names of the hot paths (a global read on every call) by address, the
    // text then compared, without hashing.
    struct Slot {
        const char* text;
        const std::string* key;  // the text, as kept in `interned`
        PyObject* name;
    };
    static Slot recent[64];
    Slot& slot = recent[(reinterpret_cast<std::uintptr_t>(text) >> 3) % 64];
    if (slot.text == text && *slot.key == text) return slot.name;
    static auto& interned = *new std::unordered_map<std::string, PyObject*>;
    auto found = interned.find(text);
    if (found == interned.end()) {
        Ref made = check(PyUnicode_InternFromString(text));
        found = interned.emplace(text, made.get()).first;
        made.release();  // kept for the life of the process
    }
    slot = Slot{text, &found->first, found->second};
    return found->second;
}

#ifdef HOST_THREADS_MAY_BE_ENDED
namespace {
// Last references dropped by destructors of this thread, released when the
// current call into the module returns.
thread_local std::vector<PyObject*> pending;
thread_local bool releasing = false;
}  // namespace

void release_later(PyObject* p) noexcept {
    try {
        pending.push_back(p);
        pending_count = pending.size();
    } catch (const std::bad_alloc&) {
        Py_DECREF(p);  // rather than leak it: the one path with no room to wait
    }
}

void release_each_pending() {
    // In the order the destructors dropped them.  A finalizer may drop more
    // (they join the end of the list) or call into the module again (whose
    // way out finds this loop running and leaves them to it).
    if (releasing) return;
    releasing = true;
    for (std::size_t i = 0; i < pending.size(); ++i) Py_DECREF(pending[i]);
    pending.clear();
    pending_count = 0;
    releasing = false;
}
#endif

Ref none() { return Ref::borrow(Py_None); }

Ref boolean(bool value) { return Ref::borrow(value ? Py_True : Py_False); }

Ref text(std::string_view value) {
    return check(PyUnicode_FromStringAndSize(value.data(),
                                             static_cast<Py_ssize_t>(value.size())));
}

Ref integer(long value) { return check(PyLong_FromLong(value)); }

Ref bytes(const char* value) { return check(PyBytes_FromString(value)); }

bool is_bytes(PyObject* object) { return PyBytes_Check(object); }

Ref format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* made = PyUnicode_FromFormatV(format, args);
    va_end(args);
    return check(made);
}

Ref tuple(const std::vector<Ref>& items) {
    Ref made = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    for (std::size_t i = 0; i < items.size(); ++i)
        PyTuple_SET_ITEM(made.get(), static_cast<Py_ssize_t>(i), Ref(items[i]).release());
    return made;
}

Ref at(PyObject* sequence, Py_ssize_t index) { return check(PySequence_GetItem(sequence, index)); }

Ref add(PyObject* a, PyObject* b) { return check(PyNumber_Add(a, b)); }

Ref subtract(PyObject* a, PyObject* b) { return check(PyNumber_Subtract(a, b)); }

Ref true_divide(PyObject* a, PyObject* b) { return check(PyNumber_TrueDivide(a, b)); }

Ref str(PyObject* object) { return check(PyObject_Str(object)); }

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw Error{};
}

void raise_format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyObject* message = PyUnicode_FromFormatV(format, args);
    va_end(args);
    if (message) {
        PyErr_SetObject(type, message);
        Py_DECREF(message);
    }
    throw Error{};
}

#ifdef PYPY_VERSION
// PyPy builds an argument tuple for every call from C, so lending the slot
// before the arguments buys nothing there; and PyPy 3.9 before 7.3.10 reads
// the flag as part of the argument count.
constexpr std::size_t slot_lent = 0;
#else
constexpr std::size_t slot_lent = PY_VECTORCALL_ARGUMENTS_OFFSET;
#endif

Ref vectorcall(PyObject* callable, PyObject** argv_after_slot, std::size_t nargs) {
    return check(PyObject_Vectorcall(callable, argv_after_slot, nargs | slot_lent, nullptr));
}

Ref vectorcall_method(const char* method, PyObject** argv, std::size_t nargs_with_self) {
#ifdef PYPY_VERSION
    // PyObject_VectorcallMethod exists from PyPy 7.3.10 on; the calls with
    // no argument or one, most of them, have functions of their own in every
    // release.
    PyObject* self = argv[0];
    if (nargs_with_self == 1) return check(PyObject_CallMethodNoArgs(self, name(method)));
    if (nargs_with_self == 2)
        return check(PyObject_CallMethodOneArg(self, name(method), argv[1]));
    Ref bound = getattr(self, method);
    return vectorcall(bound.get(), argv + 1, nargs_with_self - 1);
#else
    return check(PyObject_VectorcallMethod(name(method), argv, nargs_with_self, nullptr));
#endif
}

Ref call_keywords(PyObject* callable, std::initializer_list<PyObject*> args,
                  std::initializer_list<Keyword> keywords) {
    Ref positional = check(PyTuple_New(static_cast<Py_ssize_t>(args.size())));
    Py_ssize_t i = 0;
    for (PyObject* arg : args) {
        Py_INCREF(arg);
        PyTuple_SET_ITEM(positional.get(), i++, arg);
    }
    Ref kwargs = check(PyDict_New());
    for (const Keyword& keyword : keywords)
        check(PyDict_SetItem(kwargs.get(), name(keyword.name), keyword.value));
    return check(PyObject_Call(callable, positional.get(), kwargs.get()));
}

Ref getattr(PyObject* object, const char* attribute) {
    return check(PyObject_GetAttr(object, name(attribute)));
}

void setattr(PyObject* object, const char* attribute, PyObject* value) {
    check(PyObject_SetAttr(object, name(attribute), value));
}

bool truth(PyObject* value) { return check(PyObject_IsTrue(value)) != 0; }

#ifndef PYPY_VERSION
// Inline for the short texts compared here (names of files), where a call
// of memcmp would cost more than the comparison.
static bool same_bytes(const char* a, const char* b, std::size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        if (x != y) return false;
    }
    for (; n; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

bool same_text(PyObject* a, PyObject* b) {
    if (PyUnicode_READY(a) < 0 || PyUnicode_READY(b) < 0) throw Error{};
    const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    return length == PyUnicode_GET_LENGTH(b) && PyUnicode_KIND(a) == PyUnicode_KIND(b) &&
           same_bytes(static_cast<const char*>(PyUnicode_DATA(a)),
                      static_cast<const char*>(PyUnicode_DATA(b)),
                      static_cast<std::size_t>(length) * PyUnicode_KIND(a));
}
#else
bool same_text(PyObject* a, PyObject* b) {
    const int order = PyUnicode_Compare(a, b);
    if (order == -1 && PyErr_Occurred()) throw Error{};
    return order == 0;
}
#endif

// `a == b` as Python evaluates it: no identity shortcut, then the truth value.
bool equal(PyObject* a, PyObject* b) {
    // Two exact str in one step (on PyPy: one crossing instead of two).
    if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b)) return same_text(a, b);
    return truth(check(PyObject_RichCompare(a, b, Py_EQ)).get());
}

bool not_equal(PyObject* a, PyObject* b) {
    return truth(check(PyObject_RichCompare(a, b, Py_NE)).get());
}

bool less(PyObject* a, PyObject* b) {
    return truth(check(PyObject_RichCompare(a, b, Py_LT)).get());
}

bool is_instance(PyObject* object, PyObject* cls) {
    return check(PyObject_IsInstance(object, cls)) != 0;
}

Ref item(PyObject* container, PyObject* key) {
#ifndef PYPY_VERSION
    // A dict looked up in place; a missing key raises what dict[key] raises.
    if (PyDict_CheckExact(container)) {
        if (PyObject* found = PyDict_GetItemWithError(container, key)) return Ref::borrow(found);
        if (PyErr_Occurred()) throw Error{};
        Ref args = check(PyTuple_Pack(1, key));  // so that a tuple key stays whole
        PyErr_SetObject(PyExc_KeyError, args.get());
        throw Error{};
    }
#endif
    return check(PyObject_GetItem(container, key));
}

bool lower_endswith(PyObject* text, PyObject* ending) {
#ifndef PYPY_VERSION
    // Exact ASCII str read in place, without the lowered copy: str.lower()
    // of ASCII text maps A-Z to a-z and nothing else.
    if (PyUnicode_CheckExact(text) && PyUnicode_CheckExact(ending)) {
        if (PyUnicode_READY(text) < 0 || PyUnicode_READY(ending) < 0) throw Error{};
        if (PyUnicode_IS_ASCII(text) && PyUnicode_IS_ASCII(ending)) {
            const Py_ssize_t n = PyUnicode_GET_LENGTH(text), k = PyUnicode_GET_LENGTH(ending);
            if (k > n) return false;
            const Py_UCS1* tail = PyUnicode_1BYTE_DATA(text) + (n - k);
            const Py_UCS1* wanted = PyUnicode_1BYTE_DATA(ending);
            for (Py_ssize_t i = 0; i < k; ++i) {
                const Py_UCS1 c = tail[i];
                if ((c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) != wanted[i]) return false;
            }
            return true;
        }
    }
#endif
    Ref lowered = call_method(text, "lower");
    return truth(call_method(lowered.get(), "endswith", ending).get());
}

Py_ssize_t length(PyObject* object) {
    const Py_ssize_t n = PyObject_Length(object);
    if (n < 0) throw Error{};
    return n;
}

Py_ssize_t length_hint(PyObject* object) {
    const Py_ssize_t n = PyObject_LengthHint(object, 0);
    if (n < 0) throw Error{};
    return n;
}

Ref iter(PyObject* iterable) { return check(PyObject_GetIter(iterable)); }

Ref next(PyObject* iterator) {
    PyObject* item = PyIter_Next(iterator);
    if (!item && PyErr_Occurred()) throw Error{};
    return Ref::steal(item);
}

Ref imported(const char* name) {
    PyObject* module = PyImport_GetModule(host::name(name));
    if (!module && PyErr_Occurred()) throw Error{};
    return Ref::steal(module);
}

bool contains(PyObject* container, PyObject* value) {
#ifndef PYPY_VERSION
    // A list of str searched for a str, as list.__contains__ does it: items
    // in order, each by identity, then by equality; other items compare
    // through the protocol.  (On PyPy every item read from C would cross.)
    if (PyList_CheckExact(container) && PyUnicode_CheckExact(value)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(container); ++i) {
            PyObject* item = PyList_GET_ITEM(container, i);
            if (item == value) return true;
            if (PyUnicode_CheckExact(item)) {
                if (same_text(item, value)) return true;
                continue;
            }
            Ref held = Ref::borrow(item);  // __eq__ may change the list
            if (check(PyObject_RichCompareBool(item, value, Py_EQ))) return true;
        }
        return false;
    }
#endif
    return check(PySequence_Contains(container, value)) != 0;
}

Ref take_error(PyObject* type) {
    if (!PyErr_ExceptionMatches(type)) return Ref();
    PyObject *kind, *value, *traceback;
    PyErr_Fetch(&kind, &value, &traceback);
    PyErr_NormalizeException(&kind, &value, &traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(kind);
    Py_XDECREF(traceback);
    return Ref::steal(value);
}

bool discard_if(PyObject* type) {
    if (!PyErr_ExceptionMatches(type)) return false;
    PyErr_Clear();
    return true;
}

bool discard_if_exception() { return discard_if(PyExc_Exception); }

PendingError::PendingError() {
    PyErr_Fetch(&type_, &value_, &traceback_);
    PyErr_NormalizeException(&type_, &value_, &traceback_);
    if (traceback_ && value_) PyException_SetTraceback(value_, traceback_);
    PyErr_GetExcInfo(&handled_[0], &handled_[1], &handled_[2]);
    Py_XINCREF(type_);
    Py_XINCREF(value_);
    Py_XINCREF(traceback_);
    PyErr_SetExcInfo(type_, value_, traceback_);  // steals the three
}

PendingError::~PendingError() {
#ifdef HOST_THREADS_MAY_BE_ENDED
    if (!PyGILState_Check()) return;  // the thread is being ended: leaked
#endif
    PyErr_SetExcInfo(handled_[0], handled_[1], handled_[2]);  // steals the three
    for (PyObject* held : {type_, value_, traceback_})
        if (held) release_ref(held);
}

void PendingError::restore() {
    PyErr_Restore(type_, value_, traceback_);
    type_ = value_ = traceback_ = nullptr;
}

void PendingError::chain() {
    if (!value_) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && value != value_ && PyExceptionInstance_Check(value)) {
        // Walk the new exception's chain: done if the held one is on it,
        // else it goes at the end, where Python's raise would have put it.
        PyObject* link = value;
        for (int depth = 0; depth < 1000; ++depth) {
            PyObject* context = PyException_GetContext(link);  // new reference
            if (!context) {
                PyException_SetContext(link, value_);  // steals
                value_ = nullptr;
                break;
            }
            Py_DECREF(context);  // the chain keeps it alive
            if (context == value_ || context == value) break;
            link = context;
        }
    }
    PyErr_Restore(type, value, traceback);
}

static PyObject* builtins_dict() {
    PyObject* builtins = PyEval_GetBuiltins();  // borrowed
    if (!builtins) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "no builtins to look names up in");
        throw Error{};
    }
    return builtins;
}

Ref builtin(const char* text) {
    PyObject* found = PyDict_GetItemWithError(builtins_dict(), name(text));  // borrowed
    if (!found) {
        if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", text);
        throw Error{};
    }
    return Ref::borrow(found);
}

#ifdef TRELVOX_NAMESPACE_WATCH
int Module::on_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*) {
    ++changes_;
    if (event == PyDict_EVENT_DEALLOCATED && dict == watched_) watched_ = nullptr;
    return 0;
}

// Whether this namespace is the watched one, watching it if none is yet.
bool Module::watching() const {
    if (dict_ == watched_) return true;
    if (watched_ || unwatchable_) return false;
    if (watcher_ < 0) watcher_ = PyDict_AddWatcher(on_change);
    if (watcher_ < 0 || PyDict_Watch(watcher_, dict_) < 0) {
        PyErr_Clear();  // nothing else is pending: the lookup succeeded
        unwatchable_ = true;
        return false;
    }
    watched_ = dict_;
    return true;
}
#endif

PyObject* Module::lookup(PyObject* key) const {
#ifdef TRELVOX_NAMESPACE_WATCH
    // Read before the lookup, which may itself change the dict.
    const std::uint64_t changes = changes_;
#endif
    PyObject* found = PyDict_GetItemWithError(dict_, key);
#ifdef TRELVOX_NAMESPACE_WATCH
    if (found && watching()) seen_[slot(key)] = Seen{key, changes, found};
#endif
    if (found || PyErr_Occurred()) return found;
    PyObject* builtins = PyEval_GetBuiltins();
    found = builtins ? PyDict_GetItemWithError(builtins, key) : nullptr;
    if (!found && !PyErr_Occurred())
        PyErr_Format(PyExc_NameError, "name '%U' is not defined", key);
    return found;
}

Ref Module::get(const Global& global) const {
    PyObject* found = find(global);
    if (!found) throw Error{};
    return Ref::borrow(found);
}

void Module::set(const Global& global, PyObject* value) const {
    check(PyDict_SetItem(dict_, name(global.text), value));
}

std::vector<Ref> Module::import_from(const char* space,
                                     std::initializer_list<const char*> items) const {
    Ref fromlist = check(PyTuple_New(static_cast<Py_ssize_t>(items.size())));
    Py_ssize_t i = 0;
    for (const char* item : items) {
        PyObject* n = name(item);
        Py_INCREF(n);
        PyTuple_SET_ITEM(fromlist.get(), i++, n);
    }
    // Through builtins.__import__, as an import statement would go, so an
    // import hook installed by a script sees the module's imports too.
    // Held for the call: an import hook may rebind builtins.__import__.
    Ref import = Ref::borrow(PyDict_GetItemWithError(builtins_dict(), name("__import__")));
    if (!import) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, "__import__ not found");
        throw Error{};
    }
    Ref level = check(PyLong_FromLong(0));
    Ref loaded = host::call(import.get(), name(space), dict_, Py_None,
                      fromlist, level);
    std::vector<Ref> found;
    found.reserve(items.size());
    for (const char* item : items) {
        PyObject* n = name(item);
        PyObject* value = PyObject_GetAttr(loaded.get(), n);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw Error{};
            PyErr_Clear();
            PyErr_Format(PyExc_ImportError, "cannot import name %S", n);
            throw Error{};
        }
        found.push_back(Ref::steal(value));
    }
    return found;
}

Ref Module::import_from(const char* space, const char* item) const {
    return std::move(import_from(space, {item}).front());
}

}  // namespace host

namespace host {

#ifdef PYPY_VERSION
namespace {

Ref str_method(const char* method) {
    return getattr(reinterpret_cast<PyObject*>(&PyUnicode_Type), method);
}

// Whether `listdir` is the host's own, which gives a new list of names all
// of one exact type (str or bytes, after the directory's).  A script may
// have put another one in its place.
bool is_host_listdir(PyObject* listdir) {
    for (const char* module_name : {"posix", "nt"})
        if (Ref module = imported(module_name))
            return getattr(module.get(), "listdir").get() == listdir;
    return false;
}

bool of_str(PyObject* names) {
    if (length(names) == 0) return true;
    Ref position = integer(0);
    Ref first = check(PyObject_GetItem(names, position.get()));
    return PyUnicode_CheckExact(first.get());
}

// map(function, *iterables): a lazy host iterator; nothing crosses yet.
template <class... I>
Ref map(const Ref& function, const I&... iterables) {
    return call(builtin("map").get(), function, iterables...);
}

}  // namespace
#endif

NamesEndingWith::NamesEndingWith(const Module& m, PyObject* listdir, PyObject* names,
                                 PyObject* ending)
    : ending_(ending) {
#ifdef PYPY_VERSION
    names_ = names;
    // The names are tested by host iterators,
    //     hits = map(str.endswith, map(str.lower, iter(names)), repeat(ending))
    // any(hits) stops just after the first name that passes, and the next
    // any(hits) goes on from there; only that name crosses, found by how
    // much of the list the iterator has consumed.  For exact str names
    // str.lower and str.endswith are the names' own methods, so the steps
    // are the per-name test's.
    if (PyList_CheckExact(names) && is_host_listdir(listdir) && of_str(names)) {
        count_ = length(names);
        iterator_ = iter(names);
        Ref repeat = m.import_from("itertools", "repeat");
        hits_ = map(str_method("endswith"), map(str_method("lower"), iterator_),
                    call(repeat.get(), ending));
        any_ = builtin("any");
        return;
    }
#else
    (void)m;
    (void)listdir;
#endif
    iterator_ = iter(names);
}

Ref NamesEndingWith::next() {
#ifdef PYPY_VERSION
    if (hits_) {
        if (!truth(call(any_.get(), hits_).get())) return Ref();
        const Py_ssize_t left = length_hint(iterator_.get());
        Ref position = check(PyLong_FromSsize_t(count_ - left - 1));
        // Not PyList_GetItem: on PyPy that turns every item into a C object.
        return check(PyObject_GetItem(names_, position.get()));
    }
#endif
    while (Ref name = host::next(iterator_.get()))
        if (lower_endswith(name.get(), ending_)) return name;
    return Ref();
}

}  // namespace host
