// The thin host layer every subsystem works through: names, calls,
// attribute access, module globals looked up at the moment of use,
// "from S import N", print, and catching only `Exception`.
#pragma once

#include "host/ref.hpp"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <string_view>
#include <vector>

namespace host {

// An interned string for a name used from C, made once per text per
// process.
PyObject* name(const char* text);

Ref none();
Ref boolean(bool value);
Ref text(std::string_view value);
Ref integer(long value);
Ref bytes(const char* value);
bool is_bytes(PyObject* object);

// PyUnicode_FromFormat(format, ...): %S for str(object), %s for a C text.
Ref format(const char* format, ...);

// A message made of literals and constant character arrays (product/'s
// names among them), joined when compiling: raising it costs no formatting.
template <std::size_t N>
struct Joined {
    char text[N];
    constexpr const char* c_str() const { return text; }
};
template <std::size_t... N>
constexpr Joined<(N + ...) - sizeof...(N) + 1> join(const char (&... parts)[N]) {
    Joined<(N + ...) - sizeof...(N) + 1> joined{};
    std::size_t at = 0;
    auto append = [&](const char* part, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) joined.text[at++] = part[i];
    };
    (append(parts, N), ...);
    joined.text[at] = '\0';
    return joined;
}

// Sets `type` with a fixed message and unwinds.
[[noreturn]] void raise(PyObject* type, const char* message);

// Sets `type` with a PyUnicode_FromFormat message and unwinds; when building
// the message fails (a %S whose __str__ raises), that error is raised.
// PyErr_Format is not used for this: PyPy formats its message lazily and
// aborts the process when a conversion raises at that point.
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);

// --- calls and attributes ------------------------------------------------

Ref vectorcall(PyObject* callable, PyObject** argv_after_slot, std::size_t nargs);
Ref vectorcall_method(const char* method, PyObject** argv, std::size_t nargs_with_self);

template <class... A>
Ref call(PyObject* callable, const A&... args) {
    // Slot 0 stays free so the callee may use PY_VECTORCALL_ARGUMENTS_OFFSET
    // (on CPython: see vectorcall()).
    PyObject* argv[] = {nullptr, raw(args)...};
    return vectorcall(callable, argv + 1, sizeof...(A));
}

template <class... A>
Ref call_method(PyObject* self, const char* method, const A&... args) {
    PyObject* argv[] = {self, raw(args)...};
    return vectorcall_method(method, argv, 1 + sizeof...(A));
}

// One keyword argument: a name and its value, written side by side so that
// the two cannot fall out of step.
struct Keyword {
    Keyword(const char* name, PyObject* value) : name(name), value(value) {}
    Keyword(const char* name, const Ref& value) : name(name), value(value.get()) {}
    const char* name;
    PyObject* value;  // borrowed
};

// callable(*args, **{keyword.name: keyword.value, ...}).
Ref call_keywords(PyObject* callable, std::initializer_list<PyObject*> args,
                  std::initializer_list<Keyword> keywords);

Ref getattr(PyObject* object, const char* attribute);
void setattr(PyObject* object, const char* attribute, PyObject* value);

// Python truth value, `a == b` and `a != b` (rich comparison, then truth).
bool truth(PyObject* value);
bool equal(PyObject* a, PyObject* b);
bool not_equal(PyObject* a, PyObject* b);
bool is_instance(PyObject* object, PyObject* cls);
// `value in container`, as the host evaluates it.
bool contains(PyObject* container, PyObject* value);

// `a < b`: rich comparison, then truth.
bool less(PyObject* a, PyObject* b);

// Whether two exact str objects hold the same text (str.__eq__ for them).
bool same_text(PyObject* a, PyObject* b);

// (items...), a new tuple.
template <class... A>
Ref tuple(const A&... items) {
    return check(PyTuple_Pack(sizeof...(A), raw(items)...));
}
Ref tuple(const std::vector<Ref>& items);

// sequence[index], as the host evaluates it.
Ref at(PyObject* sequence, Py_ssize_t index);

// a + b, a - b, a / b, and str(object), as the host evaluates them.
Ref add(PyObject* a, PyObject* b);
Ref subtract(PyObject* a, PyObject* b);
Ref true_divide(PyObject* a, PyObject* b);
Ref str(PyObject* object);

// container[key], as the host evaluates it.
Ref item(PyObject* container, PyObject* key);

// text.lower().endswith(ending), as the host evaluates it.
bool lower_endswith(PyObject* text, PyObject* ending);

// len(object), and operator.length_hint(object, 0).
Py_ssize_t length(PyObject* object);
Py_ssize_t length_hint(PyObject* object);

// iter(iterable), and next(iterator) with an empty Ref at the end.
Ref iter(PyObject* iterable);
Ref next(PyObject* iterator);

// The module `name` when it has been imported (sys.modules), else an empty
// Ref: nothing is imported.
Ref imported(const char* name);

// The builtin `name` (map, any, ...), from the builtins of the running code.
Ref builtin(const char* name);

#if defined(__GNUC__) && !defined(PYPY_VERSION)
// A walk over a long list of objects mostly waits for memory, one object
// after the other: each element is asked for a few steps before the walk
// gets there.  (A hint only: it changes nothing and runs no code.  The
// dicts' own tables are private to the interpreter.)
inline void fetch_ahead(PyObject* list, Py_ssize_t i) {
    if (i + 8 < PyList_GET_SIZE(list)) __builtin_prefetch(PyList_GET_ITEM(list, i + 8));
}
#else
inline void fetch_ahead(PyObject*, Py_ssize_t) {}
#endif

// Calls visit(element) for every element of an iterable, in order, as a
// for statement would.
template <class Visit>
void for_each(PyObject* iterable, Visit visit) {
#ifndef PYPY_VERSION
    // A list is read in place, as its iterator reads it: the length looked
    // at again before each step.  (On PyPy every item read from C would
    // cross.)
    if (PyList_CheckExact(iterable)) {
        Ref list = Ref::borrow(iterable);
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(iterable); ++i) {
            fetch_ahead(iterable, i);
            Ref element = Ref::borrow(PyList_GET_ITEM(iterable, i));
            visit(element.get());
        }
        return;
    }
#endif
    Ref iterator = check(PyObject_GetIter(iterable));
    while (PyObject* next = PyIter_Next(iterator.get())) visit(Ref::steal(next).get());
    if (PyErr_Occurred()) throw Error{};
}

// --- plain documents, read in place --------------------------------------

// A plain document is made only of exact dicts whose keys are all exact
// str, exact lists and exact str.  Reading one runs no code of its own:
// nothing can change it or see the order of the reads.  These functions
// read one in place through borrowed references, and run no code either;
// each answers nullptr (or -1) where what it is given is not plain, having
// done nothing that could be seen and with no exception set, so that the
// caller can start again through the protocol (item, for_each, equal).
// What they return stays valid only until another host call runs: any
// other may run code that changes the document.  On PyPy, where every
// object read from C would cross, nothing is plain.
namespace plain {
#ifndef PYPY_VERSION
inline bool is_dict(PyObject* object) {
    if (!PyDict_CheckExact(object)) return false;
    Py_ssize_t position = 0;
    PyObject *key, *value;
    while (PyDict_Next(object, &position, &key, &value))
        if (!PyUnicode_CheckExact(key)) return false;
    return true;
}

// dict[key] of a plain dict, `key` an exact str; or nullptr.
inline PyObject* item(PyObject* dict, PyObject* key) {
    return is_dict(dict) ? PyDict_GetItemWithError(dict, key) : nullptr;
}

// The length of an exact list, or -1.
inline Py_ssize_t length(PyObject* list) {
    return PyList_CheckExact(list) ? PyList_GET_SIZE(list) : -1;
}

// list[i] of an exact list, for 0 <= i < length(list).
inline PyObject* at(PyObject* list, Py_ssize_t i) { return PyList_GET_ITEM(list, i); }
#else
inline PyObject* item(PyObject*, PyObject*) { return nullptr; }
inline Py_ssize_t length(PyObject*) { return -1; }
inline PyObject* at(PyObject*, Py_ssize_t) { return nullptr; }
#endif

// dict[key] when that is an exact str; or nullptr.
inline PyObject* text(PyObject* dict, PyObject* key) {
    PyObject* found = item(dict, key);
    return found && PyUnicode_CheckExact(found) ? found : nullptr;
}
}  // namespace plain

// --- exceptions ----------------------------------------------------------

// Called inside `catch (const Error&)`: when the pending exception is an
// instance of `type`, takes it out of the interpreter and returns it (with
// its traceback, as `except type as e` would see it); otherwise returns an
// empty Ref and leaves it pending.
Ref take_error(PyObject* type);

// Called inside `catch (const Error&)`: discards the pending exception and
// returns true when it is an instance of `type`; returns false (exception
// still set) otherwise.
bool discard_if(PyObject* type);

// discard_if(Exception): anything else, such as KeyboardInterrupt, stays.
bool discard_if_exception();

// The pending exception, held aside while clean-up code runs.  It is the
// exception being handled meanwhile, and an exception raised by the clean-up
// gets it as __context__, as in a `finally` block.
class PendingError {
public:
    PendingError();  // takes the pending exception out of the interpreter
    ~PendingError();
    PendingError(const PendingError&) = delete;
    PendingError& operator=(const PendingError&) = delete;

    // Sets the held exception pending again.
    void restore();
    // Called when the clean-up raised: links the held exception into the
    // new one's context chain, unless the interpreter already did.
    void chain();

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
    PyObject* handled_[3] = {nullptr, nullptr, nullptr};  // exc_info before
};

// cleanup() with the pending exception held aside, then set pending again;
// an exception from the clean-up replaces it, chained to it.
template <class Cleanup>
void clean_up_pending(Cleanup cleanup) {
    PendingError pending;
    try {
        cleanup();
    } catch (const Error&) {
        pending.chain();
        throw;
    }
    pending.restore();
}

// try: body() finally: cleanup().  An exception from the clean-up replaces
// the one from the body.  Anything that is no Python error (a thread's
// forced unwind) passes without the clean-up: it may hold no interpreter
// lock to run it with.
template <class Body, class Cleanup>
void finally(Body body, Cleanup cleanup) {
    try {
        body();
    } catch (const Error&) {
        clean_up_pending(cleanup);
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        clean_up_pending(cleanup);
        throw Error{};
    }
    cleanup();
}

// Runs body() where the interpreter calls into C++ (a module function, the
// module's creation): true when it returned, false with a Python exception
// set when it failed, whatever it threw.  Anything that is neither a Python
// error nor a memory failure becomes SystemError(`unexpected`, `who`), set
// after the handler: a catch-all runs nothing in the interpreter.
template <class Body>
bool boundary(const char* unexpected, const char* who, Body body) {
    try {
        body();
        return true;
    } catch (const Error&) {
        return false;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
        return false;
    } catch (...) {
        pass_forced_unwind();
    }
    PyErr_Format(PyExc_SystemError, unexpected, who);
    return false;
}

// --- the module and its namespace ----------------------------------------

// A name in the module's namespace, declared once as a constant (the
// module's globals are product/globals.hpp), so that a misspelt one does
// not compile.  Its interned name is made at the first use, then found by
// the text's address (see name()).
struct Global {
    const char* text;
};

// The globals that the host's own helpers read: the module `os`
// (Module::os, Module::os_path) and the builtin `print` (Module::print).
namespace global {
inline constexpr Global os{"os"};
inline constexpr Global print{"print"};
}  // namespace global

#if !defined(PYPY_VERSION) && PY_VERSION_HEX >= 0x030C0000
// From CPython 3.12 a dict watcher reports every change of the namespace:
// a name looked up since the last change still has the value found then,
// and that lookup need not be repeated.  (Earlier releases have no public
// way to tell; there every read is a lookup.)
#define TRELVOX_NAMESPACE_WATCH 1
#endif

// A view of the extension module: every global is read by name from its
// namespace at each use, so a script that rebinds one is seen at once.
class Module {
public:
    // The namespace object is fixed for the module's life; its contents are
    // not, so only the dict itself is kept.
    explicit Module(PyObject* module) : Module(module, PyModule_GetDict(module)) {}
    Module(PyObject* module, PyObject* dict) : module_(module), dict_(dict) {}

    PyObject* object() const { return module_; }

    // Module namespace first, then the builtins; NameError otherwise.
    Ref get(const Global& global) const;
    // The same lookup without unwinding: a borrowed reference, or nullptr
    // with the exception set.  Valid only until host code runs again.
    PyObject* find(const Global& global) const {
        PyObject* key = name(global.text);
#ifdef TRELVOX_NAMESPACE_WATCH
        const Seen& last = seen_[slot(key)];
        if (last.key == key && last.changes == changes_ && dict_ == watched_) return last.value;
#endif
        return lookup(key);
    }
    void set(const Global& global, PyObject* value) const;
    void set(const Global& global, const Ref& value) const { set(global, value.get()); }

    // Calls the global `function` (a module function, an import, a builtin).
    template <class... A>
    Ref call(const Global& function, const A&... args) const {
        return host::call(get(function).get(), args...);
    }

    // os.path.<function>(args...), with `os` looked up now.
    template <class... A>
    Ref os_path(const char* function, const A&... args) const {
        Ref path = getattr(get(global::os).get(), "path");
        return call_method(path.get(), function, args...);
    }

    // os.<function>(args...), with `os` looked up now.
    template <class... A>
    Ref os(const char* function, const A&... args) const {
        return call_method(get(global::os).get(), function, args...);
    }

    template <class... A>
    void print(const A&... args) const {
        call(global::print, args...);
    }

    // from <space> import <name>: an absolute import through the host's
    // import system with the names in the from-list.
    Ref import_from(const char* space, const char* item) const;
    std::vector<Ref> import_from(const char* space,
                                 std::initializer_list<const char*> items) const;

private:
    PyObject* lookup(PyObject* key) const;

#ifdef TRELVOX_NAMESPACE_WATCH
    // What the last lookup of a global in the watched namespace found, by
    // its interned name.
    struct Seen {
        PyObject* key;
        std::uint64_t changes;  // changes_ when it was looked up
        PyObject* value;        // borrowed: the dict holds it until the next change
    };
    static inline Seen seen_[32];
    static std::size_t slot(PyObject* key) {
        return (reinterpret_cast<std::uintptr_t>(key) >> 4) % 32;
    }
    // One namespace is watched (the module supports one module object), by
    // a watcher of our own: every event of it counts as a change.
    static inline PyObject* watched_ = nullptr;
    static inline std::uint64_t changes_ = 0;
    static inline int watcher_ = -1;
    static inline bool unwatchable_ = false;  // the interpreter had no watcher left
    static int on_change(PyDict_WatchEvent event, PyObject* dict, PyObject*, PyObject*);
    bool watching() const;
#endif

    PyObject* module_;
    PyObject* dict_;  // borrowed from the module
};

// The names in a directory listing that pass name.lower().endswith(ending),
// one by one in listing order: those a loop testing each name with
// lower_endswith would find, found with the same steps.  `listdir` is the
// function that made `names`.  When that is the host's own os.listdir and
// the names are str, PyPy tests them inside the host instead, since every
// name that crosses into C costs a copy, more than the whole test run by
// its JIT: there only the names that pass cross.
class NamesEndingWith {
public:
    NamesEndingWith(const Module& m, PyObject* listdir, PyObject* names, PyObject* ending);
    // The next name that passes, or an empty Ref after the last.
    Ref next();

private:
    PyObject* ending_;  // borrowed from the caller, for the filter's life
    Ref iterator_;
#ifdef PYPY_VERSION
    PyObject* names_;       // the same
    Ref hits_;              // the host's own test, when it runs there
    Ref any_;               // the builtin any, then
    Py_ssize_t count_ = 0;  // len(names), then
#endif
};

}  // namespace host
