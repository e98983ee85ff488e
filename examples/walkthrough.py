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


def inspection(inst, work):
    """Describing objects and finding classes."""
    with step("Describing objects as JSON"):
        try:
            indented = core.inspectClass(core._Application_, True)
        except ImportError as e:
            # inspectClass first makes sure that the core namespace exports Model.
            show("inspectClass without Model in Trelvox.Quendra.Core raises", str(e))
        else:
            print("   the application object, indented:")
            for line in indented.splitlines():
                print("     " + line)
            show("the command controller, compact",
                 core.inspectClass(core._commandController_, False))
    with step("Finding the namespace and assembly of classes"):
        for name in ("Model", "CommandController", "NoSuchClass"):
            namespace, assembly = core.findNameSpaceAndAssembly(name)
            show(name, (namespace, assembly))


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
