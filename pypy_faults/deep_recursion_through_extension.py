"""Deep recursion that passes through an extension.

A Python function calls itself through a C function whose frame holds an
8 KiB buffer, at the default recursion limit.  CPython stops it with
RecursionError.  PyPy 7.3.11 finds its stack exhausted while inside the
C-API layer and dies: "Fatal error in cpyext, CPython compatibility layer"
and a segmentation fault.
"""
import capi_probe

probe = capi_probe.load()


def down(depth):
    return probe.call_deep(down, depth + 1)


try:
    down(0)
except RecursionError as e:
    print("RecursionError reached the script: %s" % e)
