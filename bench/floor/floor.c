/* The floor of the benchmarks: empty functions with the module's calling
 * convention (METH_FASTCALL | METH_KEYWORDS, `self` the module), so that a
 * timing of ours can be set against the cost of the call alone. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

/* Does nothing and returns None. */
static PyObject* empty(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                       PyObject* kwnames) {
    (void)self;
    (void)args;
    (void)nargs;
    (void)kwnames;
    Py_RETURN_NONE;
}

/* Raises OSError with a fixed message of the same length as the set-up
 * guard's, set the same way. */
static PyObject* raise_oserror(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                               PyObject* kwnames) {
    (void)self;
    (void)args;
    (void)nargs;
    (void)kwnames;
    PyErr_SetString(PyExc_OSError,
                    "Invalid setup! Please call 'from trelvox_computer import "
                    "setup_trelvox_computer' and set up with Quendra installation directory.");
    return NULL;
}

#define FASTCALL(f) ((PyCFunction)(void (*)(void))(f)), METH_FASTCALL | METH_KEYWORDS

static PyMethodDef methods[] = {
    {"empty", FASTCALL(empty), "empty(*args, **kwargs)\n\nReturns None."},
    {"raise_oserror", FASTCALL(raise_oserror), "raise_oserror(*args, **kwargs)\n\nRaises OSError."},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "trelvox_bench_floor", NULL, -1, methods, NULL, NULL, NULL, NULL,
};

PyMODINIT_FUNC PyInit_trelvox_bench_floor(void) { return PyModule_Create(&definition); }
