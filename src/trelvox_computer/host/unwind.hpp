// Catch-alls and the forced unwind of a thread that is being ended.
// (No interpreter here: tests build this header on its own, with each C++
// runtime.)
#pragma once

#include <exception>

#if defined(__GLIBCXX__) || defined(_LIBCPPABI_VERSION) || defined(_LIBCPP_VERSION)
#include <cxxabi.h>
#endif

namespace host {

// A thread that the interpreter ends while C++ frames stand on it (CPython
// before 3.14 does so to a thread that comes back while the interpreter
// shuts down) is unwound by the C library's pthread_exit, without the
// interpreter lock.  That unwind is no C++ exception: a catch-all that
// swallows it aborts the process.  Every `catch (...)` therefore begins with
// pass_forced_unwind(), which rethrows it untouched.  libstdc++ names it
// abi::__forced_unwind; libc++abi reports any foreign exception, the forced
// unwind among them, as having no C++ type.
#if defined(__GLIBCXX__)
// The handler's reference is bound to no object (a forced unwind carries
// none), which UBSan's null check would report.
__attribute__((no_sanitize("null"))) inline void pass_forced_unwind() {
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
    }
}
#elif defined(_LIBCPPABI_VERSION) || defined(_LIBCPP_VERSION)
inline void pass_forced_unwind() {
    if (!abi::__cxa_current_exception_type()) throw;
}
#else
inline void pass_forced_unwind() {}  // no forced unwind (Windows ends a thread in place)
#endif

}  // namespace host
