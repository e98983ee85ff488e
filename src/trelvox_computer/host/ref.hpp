// Owned references and the error channel between the C API and C++.
//
// Business code never touches reference counts: a C API call that returns a
// new reference is wrapped with check(), which either hands back an owning
// Ref or throws Error.  Error carries nothing: the Python exception itself
// stays set in the interpreter, so it reaches the script as the very same
// object, with its traceback.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace host {

// Thrown when a Python exception is set and the current call must unwind.
struct Error {};

// A thread that the interpreter ends while C++ frames stand on it (CPython
// does so to a thread that comes back while the interpreter shuts down) is
// unwound with abi::__forced_unwind, without the interpreter lock.  It must
// pass every catch-all untouched: this handler goes before each
// `catch (...)`, which then never sees it.  The handler binds its reference
// to no object (a forced unwind carries none), which UBSan's null check
// reports, so a function that holds it is marked HOST_HOLDS_FORCED_UNWIND.
#if defined(__GLIBCXX__)
#define HOST_PASS_FORCED_UNWIND \
    catch (abi::__forced_unwind&) { throw; }
#define HOST_HOLDS_FORCED_UNWIND __attribute__((no_sanitize("null")))
#else
#define HOST_PASS_FORCED_UNWIND
#define HOST_HOLDS_FORCED_UNWIND
#endif

class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~Ref() { Py_XDECREF(p_); }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a new reference.
    static Ref steal(PyObject* p) { return Ref(p); }
    // Adds a reference of our own to a borrowed one.
    static Ref borrow(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }

    PyObject* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference back to the interpreter.
    PyObject* release() { return std::exchange(p_, nullptr); }

private:
    explicit Ref(PyObject* p) : p_(p) {}
    PyObject* p_ = nullptr;
};

// A new reference from the C API, or Error when it returned NULL.
inline Ref check(PyObject* p) {
    if (!p) throw Error{};
    return Ref::steal(p);
}

// A status from the C API: -1 means an exception is set.
inline int check(int status) {
    if (status < 0) throw Error{};
    return status;
}

// Lets helpers take either a raw borrowed pointer or a Ref.
inline PyObject* raw(PyObject* p) { return p; }
inline PyObject* raw(const Ref& r) { return r.get(); }

}  // namespace host
