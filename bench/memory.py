"""Resident memory (bytes) that importing the module adds, printed as JSON.

Run in a fresh process.  The module's own imports come first, then a first
C extension (the floor), since PyPy sets up its C-API emulation for
whichever extension comes first; what remains is the module's own share.
"""
import json
import os


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


start = resident()
import ctypes, enum, shutil, tempfile, threading, uuid  # noqa: E401,E402,F401
import clr, pythoncom  # noqa: E401,E402,F401
imports = resident()
import trelvox_bench_floor  # noqa: E402,F401
extension = resident()
import trelvox_computer.trelvox_core  # noqa: E402,F401
done = resident()
print(json.dumps({
    "module_imports": imports - start,
    "first_extension": extension - imports,
    "module_own": done - extension,
}))
