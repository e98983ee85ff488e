"""A minimal C extension, built for the running interpreter on first use.

The faults shown here need a trip through the C-API layer, and PyPy ships
no extension that takes one on request; this one has three functions and
nothing else:

    call(f, *args)     f(*args) through PyObject_Call
    call_deep(f, *args)  the same from a C frame holding an 8 KiB buffer,
                       about what a C++ extension's frames take per level
    error_about(obj)   PyErr_Format(OSError, "about %S", obj)
"""
import hashlib
import importlib.util
import os
import subprocess
import sys
import sysconfig
import tempfile

SOURCE = r"""
#define PY_SSIZE_T_CLEAN
#include <Python.h>

static PyObject* call(PyObject* self, PyObject* args) {
    if (PyTuple_GET_SIZE(args) < 1) {
        PyErr_SetString(PyExc_TypeError, "call(f, *args)");
        return NULL;
    }
    PyObject* rest = PyTuple_GetSlice(args, 1, PyTuple_GET_SIZE(args));
    if (!rest) return NULL;
    PyObject* result = PyObject_Call(PyTuple_GET_ITEM(args, 0), rest, NULL);
    Py_DECREF(rest);
    return result;
}

static PyObject* call_deep(PyObject* self, PyObject* args) {
    volatile char frame[8192];
    frame[0] = 1;
    frame[sizeof frame - 1] = frame[0];
    return call(self, args);
}

static PyObject* error_about(PyObject* self, PyObject* obj) {
    PyErr_Format(PyExc_OSError, "about %S", obj);
    return NULL;
}

static PyMethodDef methods[] = {
    {"call", call, METH_VARARGS, NULL},
    {"call_deep", call_deep, METH_VARARGS, NULL},
    {"error_about", error_about, METH_O, NULL},
    {NULL, NULL, 0, NULL},
};

static struct PyModuleDef definition = {PyModuleDef_HEAD_INIT, "capi_probe_ext", NULL, -1, methods};

PyMODINIT_FUNC PyInit_capi_probe_ext(void) { return PyModule_Create(&definition); }
"""


def load():
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    include = sysconfig.get_paths()["include"]
    key = hashlib.sha256((SOURCE + suffix + include).encode()).hexdigest()[:12]
    folder = os.path.join(tempfile.gettempdir(), "capi-probe-%s" % key)
    target = os.path.join(folder, "capi_probe_ext" + suffix)
    if not os.path.exists(target):
        os.makedirs(folder, exist_ok=True)
        source = os.path.join(folder, "capi_probe_ext.c")
        with open(source, "w") as f:
            f.write(SOURCE)
        partial = target + ".%d" % os.getpid()
        subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-I", include, source, "-o", partial],
                       check=True)
        os.replace(partial, target)
    spec = importlib.util.spec_from_file_location("capi_probe_ext", target)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


if __name__ == "__main__":
    print(load())
