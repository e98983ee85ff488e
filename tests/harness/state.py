"""The module's globals as a fresh import leaves them, set-up against a
stand-in installation, and solvers that answer at once: for the tools that
run outside pytest and for the reliability tests."""
import os

from trelvox_computer import trelvox_core as core
from trelvox_standin import testing

# Writes the results file the stand-in's solver classes read, without
# starting an interpreter: STEM.NAME.res for the first argument, in the
# run directory.
QUICK_SOLVER = """#!/bin/sh
for argument in "$@"; do
  case $argument in --*) ;; *) input=$argument; break ;; esac
done
name=${input##*/}
printf '{"solver": "NAME", "input": "%s", "records": 1, "nodes": 1, "warnings": []}\\n' \\
  "$name" > "${name%.*}.NAME.res"
"""

# The module's globals after import, in the order the module defines them
# (list: a new empty list each time).
INITIAL = {
    "_validSetup_": False,
    "_settingsPath_": "C:\\ProgramData\\Trelvox\\Quendra\\Settings\\Quendra.settings",
    "_dataSourcesPath_": "C:\\ProgramData\\Trelvox\\Quendra\\Settings\\DataSources.settings",
    "_CultureInfo_": None, "_exePath_": None, "_dllPath_": None, "_Aster_": None,
    "_PipeStress_": None, "_dlls_": list, "_Solution_": None, "_dataPath_": None,
    "_projectPath_": None, "_Application_": None, "_commandController_": None,
    "_tempDirectory_": None,
}


def initial_globals():
    """[(name, value)] as a fresh import leaves them."""
    return [(name, value() if value is list else value) for name, value in INITIAL.items()]


def reset_module():
    for name, value in initial_globals():
        setattr(core, name, value)


def point_module_at(installation):
    """Let the module find this installation's settings files."""
    core._settingsPath_ = str(installation.settings_file)
    core._dataSourcesPath_ = str(installation.data_sources_file)


def set_up(installation):
    point_module_at(installation)
    return core.setup_trelvox_computer(str(installation.install_dir), core.TrelvoxModule.Quendra)


def quick_installation(root, **options):
    """A stand-in installation whose two solvers answer at once."""
    made = testing.make_installation(root, **options)
    for solver in (made.pipestress_solver, made.aster_solver):
        with open(str(solver), "w") as f:
            f.write(QUICK_SOLVER.replace("NAME", solver.name))
        os.chmod(str(solver), 0o755)
    return made
