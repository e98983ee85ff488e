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

#include "host/unwind.hpp"

#include <cstddef>
#include <utility>

namespace host {

// Thrown when a Python exception is set and the current call must unwind.
struct Error {};

// What a thread that the interpreter ends at shutdown still holds is
// leaked, not released: it has no lock to release it with, and a release
// that frees an object may run code (a __del__) that itself blocks and is
// ended mid-way.  So, where threads may be ended this way (CPython before
// 3.14 outside Windows; CPython 3.14 parks them instead, Windows stops them
// where they are, PyPy lets them run):
// - nothing is released without the interpreter lock;
// - a last reference is not released inside a destructor, where an unwind
//   that starts in the finalizer would end the process (a destructor is
//   noexcept), but handed to release_pending(), which every call into the
//   module runs on its way out.  Objects whose release runs no code (str,
//   int, float, bytes) are released at once.
#if !defined(PYPY_VERSION) && PY_VERSION_HEX < 0x030E0000 && !defined(_WIN32)
#define HOST_THREADS_MAY_BE_ENDED 1
#endif

#ifdef HOST_THREADS_MAY_BE_ENDED
void release_later(PyObject* p) noexcept;
void release_each_pending();

// How many last references wait on this thread (constant-initialised and
// seen here: read without the guard that the list itself would need).
inline thread_local std::size_t pending_count = 0;

inline void release_pending() {
    if (pending_count) release_each_pending();
}

inline bool releases_quietly(PyObject* p) {
    return PyUnicode_CheckExact(p) || PyLong_CheckExact(p) || PyFloat_CheckExact(p) ||
           PyBytes_CheckExact(p);
}

inline void release_ref(PyObject* p) noexcept {
    if (!PyGILState_Check()) return;  // this thread has lost the interpreter: leaked
    if (Py_REFCNT(p) == 1 && !releases_quietly(p)) return release_later(p);
    Py_DECREF(p);
}
#else
inline void release_ref(PyObject* p) noexcept { Py_DECREF(p); }
inline void release_pending() {}
#endif

class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~Ref() {
        if (p_) release_ref(p_);
    }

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
