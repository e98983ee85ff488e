"""Walk through the module against a fresh stand-in installation.

Makes an installation in a temporary folder, points the module at its
settings files, and drives every subsystem end to end, printing an account
of each step with its timing. Cleans up after itself. Where the real .NET
bridge (pythonnet) is installed, the installation's assemblies are the
suite's stand-in assemblies compiled from C#, and the same script runs
through that bridge.

    python walkthrough.py [--keep]     # --keep leaves the temporary folder

It ends by solving a handful of models in a batch, in worker processes.
"""
import contextlib
import os
import shutil
import sys
import tempfile
import time

from trelvox_standin import lane

lane.prepare()  # before the module imports clr

import trelvox_computer as cc  # noqa: E402
from trelvox_computer import batch  # noqa: E402
from trelvox_computer import trelvox_core as core  # noqa: E402
from trelvox_standin.installation import make_installation  # noqa: E402


@contextlib.contextmanager
def step(title):
    print(f"\n== {title}")
    started = time.perf_counter()
    yield
    print(f"   ({(time.perf_counter() - started) * 1000:.1f} ms)")


def show(label, value):
    print(f"   {label}: {value!r}")


def message(error):
    """An exception's text without the .NET stack trace the bridge appends."""
    text = str(error)
    return text.splitlines()[0] if text else text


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
    def layers(model):
        return [layer.Name for layer in model.Layers]

    def code(model):
        return type(model.CalculationCode).__name__

    folder = os.path.join(work, "models")
    os.makedirs(folder)
    piping_file = os.path.join(folder, "piping.tovix")
    structure_file = os.path.join(folder, "structure.tovix")
    with step("Create a piping and a structure model"):
        piping = core.createPipingTovix()
        structure = core.createStructureTovix()
        show("piping", (code(piping), layers(piping)))
        show("structure", (code(structure), layers(structure)))
    with step("Save both, each with its .fre file"):
        # With no piping.fre yet, the solver input goes to conception.fre;
        # an existing one named after the model is rewritten in place.
        core.saveTovix(piping, piping_file)
        show("after saving the piping model", sorted(os.listdir(folder)))
        os.rename(os.path.join(folder, "conception.fre"), os.path.join(folder, "piping.fre"))
        core.saveTovix(piping, piping_file)
        core.saveTovix(structure, structure_file)
        show("after saving both", sorted(os.listdir(folder)))
        with open(os.path.join(folder, "piping.fre")) as f:
            print("   piping.fre, as the settings shaped it:")
            for line in f.read().splitlines():
                print(f"      {line}")
    with step("Find and load a model back"):
        show("getTovix", core.getTovix(folder))
        loaded = core.loadTovix(structure_file)
        show("loaded", (code(loaded), layers(loaded)))
        show("a file that is no model", core.loadTovix(os.path.join(folder, "piping.fre")))
        show("a missing file", core.loadTovix(os.path.join(folder, "missing.tovix")))
    with step("Run custom commands, then save the result"):
        for name in ("AddLayer", "AddNode", "AddNode"):
            core.executeCommand(core.createCommand(name, loaded))
        show("layers and nodes in memory", (layers(loaded), list(loaded.Nodes)))
        show("on disk before saving", layers(core.loadTovix(structure_file)))
        core.saveTovix(loaded, structure_file)
        again = core.loadTovix(structure_file)
        show("on disk after saving", (layers(again), list(again.Nodes)))
        try:
            core.createCommand("NoSuchCommand", loaded)
        except Exception as e:
            show("an unknown command", f"{type(e).__name__}: {message(e)}")


def solving(inst, work):
    """Solving with both solvers, with and without sandbox."""
    folder = os.path.join(work, "solving")
    os.makedirs(folder)
    pump = os.path.join(folder, "pump.tovix")
    frame = os.path.join(folder, "frame.tovix")

    def result(solution, *names):
        return {name: solution.GetResult(name) for name in names}

    with step("A piping and a structure model, with a .thf file beside them"):
        piping = core.createPipingTovix()
        for _ in range(3):
            core.executeCommand(core.createCommand("AddNode", piping))
        core.saveTovix(piping, pump)
        # The piping model gets a .fre of its own; the structure model's
        # solver input then goes to conception.fre.
        os.rename(os.path.join(folder, "conception.fre"), os.path.join(folder, "pump.fre"))
        core.saveTovix(core.createStructureTovix(), frame)
        with open(os.path.join(folder, "LOADS.THF"), "w") as f:
            f.write("* thermal history\n")
        show("files", sorted(os.listdir(folder)))
        show("find_first_file(folder, '.thf')", core.find_first_file(folder, ".thf"))
    with step("Solve the piping model with PIPESTRESS, in its own directory"):
        solution = core.solve(pump, "PipeStress", False)
        show("solution", solution)
        show("results", result(solution, "input", "thf", "nodes"))
        show("files now", sorted(os.listdir(folder)))
    with step("Solve it again with Code_Aster, in a sandbox"):
        # The previous solution is disposed of first.
        earlier = solution
        solution = core.solve(pump, "Aster", True)
        sandbox = core._tempDirectory_
        show("earlier solution disposed", earlier.IsDisposed)
        show("sandbox", sandbox)
        show("sandbox files", sorted(os.listdir(sandbox)))
        show("results", result(solution, "solver", "input", "nodes"))
    with step("Solve the structure model: always Code_Aster, whatever the name"):
        solution = core.solve(frame, "PipeStress", True)
        show("the previous sandbox is gone", not os.path.exists(sandbox))
        sandbox = core._tempDirectory_
        show("results", result(solution, "solver", "input"))
    with step("Dispose of the solution"):
        core.disposeSolution()
        show("solution disposed", solution.IsDisposed)
        show("sandbox gone", not os.path.exists(sandbox))
        show("current solution", core._Solution_)
    with step("What is refused"):
        show("a missing file", core.solve(os.path.join(folder, "missing.tovix"), "Aster", False))
        show("a solver name in the wrong case", core.solve(pump, "aster", False))
        try:
            core.solveStructureModel(core.loadTovix(pump), pump, folder)
        except OSError as e:
            show("a piping model as a structure", str(e))
    with step("Copy the model folder to a temporary directory"):
        copy = core.copyDirectoryToTemp(folder)
        show("copy", copy)
        show("copied", sorted(os.listdir(copy)) == sorted(os.listdir(folder)))
        shutil.rmtree(copy)  # the copy belongs to the script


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
            show("the last study stays", f"{type(e).__name__}: {message(e)}")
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
                        print(f"      study {study.Name!r} ({study.Module})")
    with step("Removing a project, then the folder"):
        show("removeProject", core.removeProject(tower))
        show("project still there", os.path.exists(tower))
        show("working directory", os.getcwd())
        show("removeProjectFolder", core.removeProjectFolder(folder))
        show("folder still there", os.path.exists(folder))
        show("working directory", os.getcwd())


def inspection(inst, work):
    """Describing objects and finding classes."""
    with step("Describing objects as JSON"):
        model = core.createPipingTovix()
        print("   a new piping model, indented:")
        for line in core.inspectClass(model, True).splitlines():
            print("     " + line)
        show("the command controller, compact",
             core.inspectClass(core._commandController_, False))
    with step("Finding the namespace and assembly of classes"):
        for name in ("Model", "CommandController", "NoSuchClass"):
            namespace, assembly = core.findNameSpaceAndAssembly(name)
            show(name, (namespace, assembly))


def nodes_of(core, model, solution):
    """Read a result where the solution lives: in the batch's worker."""
    return solution.GetResult("nodes")


def batch_solving(inst, work):
    """A handful of models solved at once, in worker processes."""
    folder = os.path.join(work, "batch")
    os.makedirs(folder)
    with step("Four load cases, a file that is no model and a missing file"):
        models = []
        for case in range(1, 5):
            model = core.createPipingTovix()
            for _ in range(case):
                core.executeCommand(core.createCommand("AddNode", model))
            models.append(os.path.join(folder, f"case{case}.tovix"))
            core.saveTovix(model, models[-1])
        with open(os.path.join(folder, "notes.tovix"), "w") as f:
            f.write("not a model\n")
        models += [os.path.join(folder, "notes.tovix"), os.path.join(folder, "case5.tovix")]
        show("models", [os.path.basename(m) for m in models])
    with step("Solve them in a batch: two worker processes, each sets up once"):
        # Code_Aster builds its input from each model itself.
        records = batch.solve_many(
            models, installation=str(inst.install_dir), solver="Aster", jobs=2,
            settings=str(inst.settings_file), data_sources=str(inst.data_sources_file),
            timeout=300, post=nodes_of)
        for record in records:
            print(f"   {os.path.basename(record.model):12} {record.status:12}"
                  f" nodes={record.result!r:5} {record.message}".rstrip())
        show("solved", sum(record.solved for record in records))


def main(argv):
    root = tempfile.mkdtemp(prefix="trelvox-walkthrough-")
    cwd = os.getcwd()
    try:
        with step(f"A stand-in installation in {root}"):
            print(f"   bridge: {lane.describe()}")
            inst = make_installation(os.path.join(root, "trelvox"), **(
                {"dotnet": True} if lane.REAL_BRIDGE else {}))
            show("installation", str(inst.install_dir))
        work = os.path.join(root, "work")
        os.makedirs(work)
        frame()
        setup(inst)
        models(inst, work)
        solving(inst, work)
        projects(inst, work)
        inspection(inst, work)
        batch_solving(inst, work)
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
