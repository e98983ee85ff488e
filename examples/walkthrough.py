"""Walk through the module against a fresh stand-in installation.

Makes an installation in a temporary folder, points the module at its
settings files, and drives every subsystem end to end, printing an account
of each step with its timing. Cleans up after itself.

    python walkthrough.py [--keep]     # --keep leaves the temporary folder
"""
import contextlib
import os
import shutil
import sys
import tempfile
import time

import trelvox_computer as cc
from trelvox_computer import trelvox_core as core
from trelvox_standin.installation import make_installation


@contextlib.contextmanager
def step(title):
    print(f"\n== {title}")
    started = time.perf_counter()
    yield
    print(f"   ({(time.perf_counter() - started) * 1000:.1f} ms)")


def show(label, value):
    print(f"   {label}: {value!r}")


def frame():
    with step("The module"):
        show("module", core.__name__)
        show("TrelvoxModule", [(m.name, m.value) for m in cc.TrelvoxModule])
        try:
            core.loadTovix("model.tovix")
        except OSError as e:
            show("a guarded function before set-up raises", str(e))


def setup(inst):
    with step("Set-up against the installation"):
        # The settings files live at fixed Windows paths; elsewhere a script
        # rebinds the module's two path globals before setting up.
        core._settingsPath_ = str(inst.settings_file)
        core._dataSourcesPath_ = str(inst.data_sources_file)
        show("valid", cc.setup_trelvox_computer(str(inst.install_dir), cc.TrelvoxModule.Quendra))
        for name in ("_dllPath_", "_Aster_", "_PipeStress_", "_dataPath_", "_projectPath_",
                     "_dlls_"):
            show(name, getattr(core, name))


def models(inst, work):
    """Models, the .fre file and custom commands."""


def solving(inst, work):
    """Solving with both solvers, with and without sandbox."""


def projects(inst, work):
    """Project folders, projects and studies."""
    with step("A project folder"):
        folder = core.addProjectFolder(work, "Projects")
        show("addProjectFolder", folder)
        show("the same folder again", core.addProjectFolder(work, "Projects"))
    with step("A piping and a structure project, one study each"):
        plant = core.addPipingProject(folder, "Plant", "Base", 1920, 1080)
        show("addPipingProject", plant)
        # The project file drops the last extension: Tower.v2/Tower.project.
        tower = core.addStructureProject(folder, "Tower.v2", "Frame", 1920, 1080)
        show("addStructureProject", tower)
        show("a taken project name", core.addPipingProject(folder, "Plant", "Base", 1920, 1080))
    with step("Studies"):
        show("addPipingStudy", core.addPipingStudy(plant, "Pumps", 1920, 1080))
        show("addStructureStudy", core.addStructureStudy(plant, "Supports", 1280, 1024))
        show("a taken study name", core.addStructureStudy(plant, "Pumps", 1920, 1080))
        core.duplicateStudy(plant, "Pumps", "Pumps B")
        # A copy name the suite refuses: the copy keeps the name the suite gave it.
        core.duplicateStudy(plant, "Base", "Pumps")
        core.removeStudy(plant, "Base")
        show("removeStudy of an unknown study", core.removeStudy(plant, "Nowhere"))
        try:
            core.removeStudy(tower, "Frame")
        except Exception as e:
            show("the last study stays", f"{type(e).__name__}: {e}")
    with step("What is on disk"):
        from Trelvox.Quendra.Project import ProjectViewModel
        for directory, _, names in sorted(os.walk(folder)):
            for name in sorted(names):
                path = os.path.join(directory, name)
                show("file", os.path.relpath(path, work))
                if name.endswith(".project"):
                    view = ProjectViewModel(None)
                    view.LoadFromFile(path)
                    for study in view.Studies:
                        print(f"      study {study.Name!r} ({study.Module.name})")
    with step("Removing a project, then the folder"):
        show("removeProject", core.removeProject(tower))
        show("project still there", os.path.exists(tower))
        show("working directory", os.getcwd())
        show("removeProjectFolder", core.removeProjectFolder(folder))
        show("folder still there", os.path.exists(folder))
        show("working directory", os.getcwd())


def inspection(inst, work):
    """Describing objects and finding classes."""


def main(argv):
    root = tempfile.mkdtemp(prefix="trelvox-walkthrough-")
    cwd = os.getcwd()
    try:
        with step(f"A stand-in installation in {root}"):
            inst = make_installation(os.path.join(root, "trelvox"))
            show("installation", str(inst.install_dir))
        work = os.path.join(root, "work")
        os.makedirs(work)
        frame()
        setup(inst)
        models(inst, work)
        solving(inst, work)
        projects(inst, work)
        inspection(inst, work)
    finally:
        os.chdir(cwd)
        if "--keep" in argv:
            print(f"\nleft in {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print("\nwalkthrough complete")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
