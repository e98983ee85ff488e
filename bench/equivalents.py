"""The module's pure-logic functions written as plain Python.

Each does the same work as its counterpart in trelvox_core, with the same
arguments and the same globals (the harness points them at the module's own
objects), so that the two can be timed side by side on one interpreter.
"""
import os

import clr

SETUP_MESSAGE = ("Invalid setup! Please call 'from trelvox_computer import "
                 "setup_trelvox_computer' and set up with Quendra installation directory.")

_validSetup_ = False
_dlls_ = []
_dllPath_ = None
_exePath_ = None


def load_dll(dllname):
    if not _validSetup_:
        raise OSError(SETUP_MESSAGE)
    if dllname in _dlls_:
        return None
    path = os.path.join(_dllPath_, dllname)
    if not os.path.exists(path):
        path = os.path.join(_exePath_, dllname)
        if not os.path.exists(path):
            raise FileNotFoundError("DLL '" + str(dllname) + "' not found.")
    clr.AddReference(path)
    _dlls_.append(dllname)
    print(str(dllname) + " loaded")
    return None


def _solver_path(settings, family, setting):
    path = None
    for entry in settings["Families"]:
        if entry["Name"] == family:
            for sub in entry["SubFamilies"]:
                if sub["Name"] == "PATH":
                    for item in sub["Settings"]:
                        if item["Name"] == setting:
                            path = item["Value"]
    return path


def FindSolverPaths(settings):
    aster = _solver_path(settings, "ASTER", "WINDOWS SOLVER PATH")
    pipestress = _solver_path(settings, "PIPESTRESS", "SOLVER PATH")
    if aster == "":
        aster = None
    if pipestress == "":
        pipestress = None
    return (aster, pipestress)


def find_first_file(directory, ext):
    for name in os.listdir(directory):
        if name.lower().endswith(ext) and os.path.isfile(os.path.join(directory, name)):
            return os.path.join(directory, name)
    return ""
