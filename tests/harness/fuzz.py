"""Hostile calls of every public function of the module, confined to one folder.

    python -m harness.fuzz [--calls N] [--seed S] [--root DIR]   (from tests/)

Functions are called in shuffled rounds drawn from random.Random(seed),
each round calling every function once, so every function gets the same
share of calls whatever hypothesis does.  Hypothesis draws the rest of each
call, the same draws for every function: hostile arguments (harness.hostile),
a way to pass them (by position, by keyword, or a binding error) and
sometimes a module global to rebind for that call.  Runs alternate between a
module that is not set up and one set up against a stand-in installation.
With the pinned tools, the same seed gives the same calls on any machine.
A call passes when it returns what the function documents or raises an
Exception other than SystemError (or the Interrupt a hostile object
raised); anything else is a failure.  A crash ends the process: the call
that was running is in <root>/last-call.txt.
"""
import argparse
import faulthandler
import os
import random
import shutil
import sys
import threading
import time
import traceback
from collections import Counter

from hypothesis import HealthCheck, Phase, given, seed, settings
from hypothesis import strategies as st

from harness import hostile
from harness.confine import PYPY, Confinement
from harness.functions import documented_result, public_functions
from harness.state import point_module_at, quick_installation, reset_module
from trelvox_computer import trelvox_core as core
from trelvox_standin import installation as standin_installation

CALLS_PER_EXAMPLE = 4
# Hypothesis keeps a tree of every example of a run: short runs keep it small.
EXAMPLES_PER_ROUND = 250
PHASE_LENGTH = 400  # calls before switching between "not set up" and "set up"
HEAL_EVERY = 200
STYLES = ["positional"] * 10 + ["keywords"] * 4 + ["mixed"] * 2 + [
    "extra", "missing", "unknown keyword", "duplicate"]
FIXTURE_FILES = ["models/pump.tovix", "models/pump.fre", "models/conception.fre",
                 "models/B.THF", "models/a.thf", "models/plant.east.tovix", "models/notes.txt",
                 "junk.txt"]
FIXTURE_DIRS = ["models/results.thf", "empty", "projects"]


class _Sink:
    """Standard output while fuzzing: counted, not kept."""

    def __init__(self):
        self.written = 0

    def write(self, text):
        self.written += len(text)
        return len(text)

    def flush(self):
        pass


def describe(value, limit=60):
    """A short description that never calls into the value."""
    kind = type(value).__name__
    if type(value) in (str, bytes):
        shown = value[:limit]
        return "%s[%d]%s" % (kind, len(value), ascii(shown))
    if type(value) in (int, float, bool, type(None)):
        return ascii(value)[:limit]
    return "<%s>" % kind


class Failure:
    def __init__(self, call, what):
        self.call, self.what = call, what

    def __str__(self):
        return "%s -> %s" % (self.call, self.what)


class Fuzz:
    def __init__(self, root, calls, seed_value=0, progress=None):
        self.root = os.path.realpath(str(root))
        self.target = calls
        self.seed = seed_value
        self.progress = progress
        self.functions = public_functions(core)
        self.names = sorted(self.functions)
        self.arity = max(len(params) for _, params in self.functions.values())
        self.schedule = self._schedule(random.Random(seed_value))
        self.calls = 0
        self.by_function = Counter()
        self.outcomes = Counter()
        self.phases = Counter()
        self.styles = Counter()
        self.failures = []
        self.live = []
        self.phase = None
        self.harness_error = None
        self.swappable = sorted(n for n in vars(core) if not n.startswith("__"))

    # --- the fuzz folder -------------------------------------------------

    def prepare(self):
        os.makedirs(self.root, exist_ok=True)
        # The stand-in's native library is built once, outside; inside the
        # folder no compiler may run.
        library = standin_installation.build_native_library()
        os.environ["TRELVOX_STANDIN_CACHE"] = str(library.parent)
        self.work = os.path.join(self.root, "work")
        self.tmp = os.path.join(self.root, "tmp")
        self.install_root = os.path.join(self.root, "install")
        self.crumb = os.open(os.path.join(self.root, "last-call.txt"),
                             os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        self.installation = self._make_installation()
        self.paths = [
            ".", "..", "models", "models/pump.tovix", "models/pump.fre", "models/B.THF",
            "models/results.thf", "models/plant.east.tovix", "models/", "empty", "projects",
            "projects/P1", "projects/P1/", "projects/P1.old", "junk.txt", "missing.tovix",
            self.tmp, self.root, os.path.join(self.root, "install"),
            str(self.installation.install_dir), str(self.installation.extensions_dir),
            str(self.installation.settings_file), str(self.installation.native_library),
            "/", "/tmp", "/etc/passwd", "/dev/zero", os.path.dirname(self.root),
        ]

    def _make_installation(self):
        return quick_installation(self.install_root)

    def _installation_intact(self):
        made = self.installation
        return all(os.path.exists(str(p)) for p in (
            made.settings_file, made.data_sources_file, made.native_library,
            made.pipestress_solver, made.assemblies.get("Trelvox.SDK", made.install_dir)))

    def heal(self):
        """Puts back what earlier calls deleted, rebound or left lying around."""
        self.confinement.restore_module_globals()
        for name, (function, _) in self.functions.items():
            if vars(core).get(name) is not function:
                setattr(core, name, function)
        os.makedirs(self.work, exist_ok=True)
        os.chdir(self.work)
        if not self._installation_intact():
            self.installation = self._make_installation()
        for entry in os.listdir(self.tmp) if os.path.isdir(self.tmp) else ():
            path = os.path.join(self.tmp, entry)
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path, ignore_errors=True)
            else:
                os.remove(path)
        os.makedirs(self.tmp, exist_ok=True)
        for folder in FIXTURE_DIRS:
            os.makedirs(folder, exist_ok=True)
        for name in FIXTURE_FILES:
            if not os.path.exists(name):
                with open(name, "w") as f:
                    f.write("placeholder\n")
        faulthandler.dump_traceback_later(600, exit=True)

    # --- phases ----------------------------------------------------------

    def enter_phase(self, phase):
        self.phase = phase
        reset_module()
        self.heal()
        self.live = [core.TrelvoxModule.Quendra, core.TrelvoxModule.All]
        if phase == "not set up":
            return
        point_module_at(self.installation)
        try:
            core.setup_trelvox_computer(str(self.installation.install_dir), core.TrelvoxModule.Quendra)
        except Exception as e:
            self.outcomes["set-up failed: " + type(e).__name__] += 1
            return
        self.live += [core._Application_, core._commandController_]
        piping = self._try_live("createPipingTovix")
        self._try_live("createStructureTovix")
        if piping is not None:
            self._try_live("saveTovix", piping, "models/pump.tovix")
        self._try_live("loadTovix", "models/pump.tovix")
        self._try_live("addPipingProject", "projects", "P1", "S1", 1920, 1080)
        self._try_live("solve", "models/pump.tovix", "PipeStress", False)

    def _try_live(self, name, *args):
        """Calls a function with good arguments and keeps what it made."""
        try:
            made = self.functions[name][0](*args)
        except Exception:
            return None
        if made is not None:
            self.live.append(made)
        return made

    # --- strategies ------------------------------------------------------

    def strategies(self):
        live = st.integers(0, 1 << 30).map(lambda i: self.live[i % len(self.live)] if self.live else None)
        actions = st.sampled_from(self._reentrant_actions())
        values = hostile.hostile_values(paths=self.paths, reentrant=actions)
        self.values = st.one_of(values, values, values, live)
        self.call_styles = st.sampled_from(STYLES)
        self.swaps = st.one_of(st.none(), st.none(), st.none(), st.none(), st.none(), st.none(),
                               st.tuples(st.sampled_from(self.swappable),
                                         st.one_of(self.values, st.just(_DELETE))))

    def _reentrant_actions(self):
        def call(name, *args):
            return lambda: self.functions[name][0](*args)

        install = lambda: str(self.installation.install_dir)  # noqa: E731
        return [
            lambda: None,
            call("FindSolverPaths", {"Families": []}),
            call("FindDataProjectPaths", {"CurrentDatasDirectory": 1, "CurrentProjectsDirectory": 2}),
            call("load_dll", "Trelvox.SDK.dll"),
            call("disposeSolution"),
            call("find_first_file", "models", ".thf"),
            call("createPipingTovix"),
            lambda: self.functions["setup_trelvox_computer"][0](install(), None),
            lambda: setattr(core, "_dlls_", None),
            lambda: setattr(core, "_dlls_", []),
            lambda: setattr(core, "_validSetup_", False),
            lambda: setattr(core, "_Solution_", hostile.SuiteRaising()),
            lambda: delattr(core, "_validSetup_"),
        ]

    # --- one call --------------------------------------------------------

    def _schedule(self, rng):
        """The functions to call, endlessly: every one once a round, in an
        order shuffled anew for each round."""
        while True:
            round_ = list(self.names)
            rng.shuffle(round_)
            yield from round_

    def draw_call(self, data):
        """Everything about one call but the function, drawn before any call
        runs: the draws must not depend on what earlier calls did.  Every
        call draws as many values as the longest parameter list, so what
        hypothesis draws does not depend on the function."""
        args = [data.draw(self.values) for _ in range(self.arity)]
        style = data.draw(self.call_styles)
        extra = data.draw(self.values)
        swap = data.draw(self.swaps)
        return args, style, extra, swap

    def one_call(self, name, args, style, extra, swap):
        function, params = self.functions[name]
        positional, keywords = list(args[:len(params)]), {}
        if style == "keywords":
            positional, keywords = [], dict(zip(params, args))
        elif style == "mixed" and params:
            cut = len(params) // 2
            positional, keywords = args[:cut], dict(zip(params[cut:], args[cut:]))
        elif style == "extra":
            positional.append(extra)
        elif style == "missing":
            positional = positional[:-1]
        elif style == "unknown keyword":
            keywords = {hostile.StrRaisingStr("bogus"): extra}
        elif style == "duplicate" and params:
            keywords = {hostile.StrRaisingStr(params[0]): extra}
        self.calls += 1
        self.by_function[name] += 1
        self.styles[style] += 1
        self.phases[self.phase] += 1
        text = "%s(%s%s) [%s, %s%s]" % (
            name, ", ".join(describe(a) for a in positional),
            "".join(", %s=%s" % (str.__str__(k), describe(v)) for k, v in keywords.items()),
            self.phase, style, ", %s rebound" % swap[0] if swap else "")
        os.pwrite(self.crumb, text.encode("ascii", "backslashreplace")[:4000].ljust(4000), 0)
        namespace = vars(core)
        if swap:
            had, old = swap[0] in namespace, namespace.get(swap[0])
            if swap[1] is _DELETE:
                namespace.pop(swap[0], None)
            else:
                namespace[swap[0]] = swap[1]
        acted = hostile.Reentrant.acted
        try:
            result = function(*positional, **keywords)
        except hostile.Interrupt:
            self.outcomes["Interrupt"] += 1
        except SystemError as e:
            self.failures.append(Failure(text, "SystemError: %s" % _safe_str(e)))
        except Exception as e:
            self.outcomes[type(e).__name__] += 1
        except BaseException as e:
            self.failures.append(Failure(text, "non-Exception %s escaped" % type(e).__name__))
        else:
            self.outcomes["returned"] += 1
            if swap is None and hostile.Reentrant.acted == acted and style in ("positional", "keywords", "mixed") \
                    and not documented_result(name, result):
                self.failures.append(Failure(text, "returned %s" % describe(result)))
        finally:
            if swap:
                if had:
                    namespace[swap[0]] = old
                else:
                    namespace.pop(swap[0], None)
            if "_validSetup_" not in namespace:
                namespace["_validSetup_"] = False
            self.confinement.restore_module_globals()

    # --- the run ---------------------------------------------------------

    def run(self):
        started = time.monotonic()
        self.prepare()
        saved_stdout, saved_hook = sys.stdout, threading.excepthook
        self.thread_errors = Counter()
        with Confinement(self.root, core) as self.confinement:
            sys.stdout = self.sink = _Sink()
            threading.excepthook = lambda args: self.thread_errors.update([args.exc_type.__name__])
            try:
                self.strategies()
                round_number = 0
                while self.calls < self.target:
                    self._round(self.seed + round_number)
                    round_number += 1
            finally:
                sys.stdout, threading.excepthook = saved_stdout, saved_hook
                faulthandler.cancel_dump_traceback_later()
                reset_module()
        os.close(self.crumb)
        self.elapsed = time.monotonic() - started
        return not self.failures

    def _round(self, round_seed):
        remaining = self.target - self.calls
        examples = max(1, min(EXAMPLES_PER_ROUND, -(-remaining // CALLS_PER_EXAMPLE)))

        @seed(round_seed)
        @settings(max_examples=examples, database=None, deadline=None, phases=[Phase.generate],
                  suppress_health_check=list(HealthCheck), derandomize=False)
        @given(st.data())
        def batch(data):
            for call in [self.draw_call(data) for _ in range(CALLS_PER_EXAMPLE)]:
                if self.calls >= self.target:
                    return
                if self.calls % PHASE_LENGTH == 0:
                    self.enter_phase("set up" if self.phase == "not set up" else "not set up")
                elif self.calls % HEAL_EVERY == 0:
                    self.heal()
                try:
                    # The function comes from the schedule only now: an
                    # example that hypothesis abandons while drawing takes
                    # no function's turn.
                    self.one_call(next(self.schedule), *call)
                except BaseException:
                    # A fault of the harness itself: stop without letting
                    # hypothesis replay a stateful run.
                    self.harness_error = traceback.format_exc()
                    self.target = self.calls
                    return
                if self.progress and self.calls % self.progress == 0:
                    self._progress()

        batch()
        if self.harness_error:
            raise RuntimeError("the fuzz harness failed:\n" + self.harness_error)

    def _progress(self):
        sys.__stdout__.write("  %d calls, %d failures, %d refusals\n" % (
            self.calls, len(self.failures), self.confinement.refusals))
        sys.__stdout__.flush()

    def report(self):
        lines = [
            "fuzz: %s %s, seed %d, %d calls in %.0f s" % (
                sys.implementation.name, sys.version.split()[0], self.seed, self.calls, self.elapsed),
            "  functions called: %d, fewest calls %d (%s)" % (
                len(self.by_function), min(self.by_function.values()),
                min(self.by_function, key=self.by_function.get)),
            "  phases: %s" % dict(self.phases),
            "  outcomes: %s" % ", ".join("%s %d" % kv for kv in self.outcomes.most_common(16)),
            "  worker-thread errors: %d, output written: %d characters" % (
                sum(self.thread_errors.values()), self.sink.written),
            "  confinement refusals: %d, escapes caught by the audit net: %d" % (
                self.confinement.refusals, len(self.confinement.escapes)),
            "  failures: %d" % len(self.failures),
        ]
        lines += ["    " + str(f) for f in self.failures[:20]]
        return "\n".join(lines)


_DELETE = object()


def _safe_str(error):
    try:
        return str(error)[:200]
    except Exception:
        return "<unprintable>"


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m harness.fuzz", description=__doc__.split("\n")[0])
    parser.add_argument("--calls", type=int, default=200_000)
    parser.add_argument("--seed", type=int, default=int(time.time()) % 100_000)
    parser.add_argument("--root", required=True, help="the fuzz folder (made if missing)")
    parser.add_argument("--progress", type=int, default=10_000)
    options = parser.parse_args(argv)
    faulthandler.enable()
    fuzz = Fuzz(options.root, options.calls, options.seed, options.progress)
    print("fuzz: %d calls on %s, seed %d, folder %s%s" % (
        options.calls, sys.implementation.name, options.seed, fuzz.root,
        " (PyPy: its own faults kept out)" if PYPY else ""), flush=True)
    ok = fuzz.run()
    print(fuzz.report(), flush=True)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
