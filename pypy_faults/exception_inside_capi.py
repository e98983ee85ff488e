"""An exception raised while PyPy is inside its C-API layer.

    exception_inside_capi.py str|signal|profiler

An extension builds an error message with PyErr_Format("... %S", obj), and
while PyPy formats it Python code runs: obj's __str__, and with it any
signal handler or profiler.  If that code raises, PyPy 7.3.11 aborts with
"Fatal RPython error: NotImplementedError" (SIGABRT).  `str` has __str__
raise; `signal` has a SIGALRM handler raise while __str__ runs; `profiler`
has a profile function raise on the call of __str__.  CPython raises the
exception in each case.
"""
import signal
import sys

import capi_probe

probe = capi_probe.load()
trigger = sys.argv[1] if len(sys.argv) > 1 else "str"


class Raised(Exception):
    pass


class Named:
    def __str__(self):
        if trigger == "str":
            raise Raised("from __str__")
        total = 0
        for i in range(2_000_000):  # long enough for the timer to fire
            total += i
        return "named"


if trigger == "signal":
    def handler(signum, frame):
        raise Raised("from a signal handler")
    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.001)
elif trigger == "profiler":
    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_name == "__str__":
            raise Raised("from a profiler")
    sys.setprofile(profile)

try:
    probe.error_about(Named())
except BaseException as e:
    sys.setprofile(None)
    print("%s reached the script: %s" % (type(e).__name__, e))
