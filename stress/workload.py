"""What the soak and the thread run share: a module set up against a
stand-in installation whose solvers answer at once, models to solve, and
calls that touch neither the disk nor the solve's globals."""
import os
import resource
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))

from harness.functions import public_functions  # noqa: E402
from harness.state import quick_installation, set_up  # noqa: E402
from trelvox_computer import trelvox_core as core  # noqa: E402
from trelvox_standin.installation import default_settings  # noqa: E402

FUNCTIONS = public_functions(core)


class Sink:
    """Standard output for the module's lines: counted, not kept."""

    def __init__(self):
        self.written = 0

    def write(self, text):
        self.written += len(text)
        return len(text)

    def flush(self):
        pass


def rss_mb():
    with open("/proc/self/statm") as f:
        pages = int(f.read().split()[1])
    return pages * resource.getpagesize() / (1 << 20)


class Scene:
    def __init__(self, root=None):
        self.root = root or tempfile.mkdtemp(prefix="trelvox-stress-")
        self.installation = quick_installation(os.path.join(self.root, "trelvox"))
        tempfile.tempdir = os.path.join(self.root, "tmp")  # the sandboxes go here
        os.makedirs(tempfile.tempdir, exist_ok=True)
        if set_up(self.installation) is not True:
            raise SystemExit("set-up against the stand-in installation failed")
        self.models = os.path.join(self.root, "models")
        os.makedirs(self.models, exist_ok=True)
        with open(os.path.join(self.models, "pump.thf"), "w") as f:
            f.write("THF\n")
        self.piping_file = os.path.join(self.models, "pump.tovix")
        self.structure_file = os.path.join(self.models, "frame.tovix")
        self.solve_built = True
        try:
            core.saveTovix(core.createPipingTovix(), self.piping_file)
            core.saveTovix(core.createStructureTovix(), self.structure_file)
        except NotImplementedError:
            self.solve_built = False
        try:
            core.disposeSolution()
        except NotImplementedError:
            self.solve_built = False
        self.settings = default_settings(self.installation)
        self.data_sources = {"CurrentDatasDirectory": "d", "CurrentProjectsDirectory": "p"}

    def close(self):
        try:
            core.disposeSolution()
        except Exception:
            pass  # not built yet, or a solve left it broken: the folder goes anyway
        tempfile.tempdir = None
        shutil.rmtree(self.root, ignore_errors=True)

    def solves(self):
        """(filename, solver name, sandbox) for the solve loop, in turn."""
        return [(self.piping_file, "PipeStress", False), (self.piping_file, "Aster", True),
                (self.structure_file, "Aster", False), (self.piping_file, "PipeStress", True)]

    def no_disk_calls(self):
        """Calls of every function that can run without the disk or the
        solve's globals: main paths where there are such, else the binding
        error every function has."""
        c = core
        from Trelvox.SDK import TrelvoxModule
        model, structure = c.createPipingTovix(), c.createStructureTovix()
        calls = [
            lambda: c.FindSolverPaths(self.settings),
            lambda: c.FindDataProjectPaths(self.data_sources),
            lambda: c.load_dll("Trelvox.SDK.dll"),
            lambda: c.load_dll_c("Trelvox.Quendra.Core.dll"),
            c.createPipingTovix,
            c.createStructureTovix,
            lambda: c.createTovix(TrelvoxModule.Zorvane),
            lambda: c.inspectClass(model, True),
            lambda: c.inspectClass(structure, False),
            lambda: c.createCommand("AddLayer", structure),
            lambda: c.solvePipingModel(None, self.piping_file, "Aster", self.models),
            lambda: c.solveStructureModel(None, self.structure_file, self.models),
        ]
        for name, (function, params) in sorted(FUNCTIONS.items()):
            calls.append(lambda f=function, n=len(params): f(*([None] * (n + 1))))
        return calls


def call(function):
    """Runs one call; ordinary exceptions are part of the work."""
    try:
        function()
        return None
    except SystemError as e:
        return e
    except Exception:
        return None
