/* Preloaded into PyPy (LD_PRELOAD) by tests/test_pypy_releases.py:
 * PyPyObject_Vectorcall as PyPy 3.9 7.3.8 and 7.3.9 take it.  Those
 * releases read PY_VECTORCALL_ARGUMENTS_OFFSET as part of the argument
 * count, and so read far past the arguments: a call with the flag aborts
 * the process here.  Every other call goes on to PyPy's own function. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#define ARGUMENTS_OFFSET ((size_t)1 << (8 * sizeof(size_t) - 1))

typedef void *(*vectorcall_t)(void *, void *const *, size_t, void *);

void *PyPyObject_Vectorcall(void *callable, void *const *args, size_t nargsf, void *kwnames) {
    static vectorcall_t pypy;
    if (nargsf & ARGUMENTS_OFFSET) {
        fputs("vectorcall shim: PY_VECTORCALL_ARGUMENTS_OFFSET given to PyPyObject_Vectorcall\n",
              stderr);
        abort();
    }
    if (!pypy) pypy = (vectorcall_t)dlsym(RTLD_NEXT, "PyPyObject_Vectorcall");
    return pypy(callable, args, nargsf, kwnames);
}
