"""The batch runner: many models over worker processes, through the API and
the command line, against the stand-in; whatever happens to it (faults of a
model or a worker, signals, a broken executor), every model gets one
record, the batch goes on or stops cleanly, and nothing is left running or
lying in the temporary folder."""
import concurrent.futures
import contextlib
import ctypes
import gc
import json
import multiprocessing
import os
import platform
import shutil
import signal
import subprocess
import sys
import threading
import time

import pytest

import batch_faults
from trelvox_computer import batch
from trelvox_computer.batch import pool, tree
from trelvox_standin.installation import solver_delay_variable
from trelvox_standin.lane import REAL_BRIDGE

PIPESTRESS_DELAY = solver_delay_variable("pipestress")
PYPY = platform.python_implementation() == "PyPy"


@pytest.fixture
def models(ready, tmp_path):
    """models(*names, nodes=None): piping models saved under tmp_path/models
    ("sub/name" in a folder of its own), with one node each or as many as
    `nodes` gives, saved in the order given."""
    root = tmp_path / "models"

    def make(*names, nodes=None):
        paths = []
        for name, count in zip(names, nodes or [1] * len(names)):
            model = ready.createPipingTovix()
            for _ in range(count):
                ready.executeCommand(ready.createCommand("AddNode", model))
            path = root / (name + ".tovix")
            path.parent.mkdir(parents=True, exist_ok=True)
            ready.saveTovix(model, str(path))
            paths.append(str(path))
        return paths
    return make


@pytest.fixture
def options(installation):
    return dict(installation=str(installation.install_dir), solver="PipeStress",
                settings=str(installation.settings_file),
                data_sources=str(installation.data_sources_file))


def processes_mentioning(text):
    """Processes whose command line holds `text` (a solver program of an installation)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if text.encode() in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


def _stat(pid):
    """(state, parent, session) of a process, or None once it has gone."""
    try:
        with open("/proc/%s/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return fields[0], int(fields[1]), int(fields[3])


def _live(select):
    """The live processes whose parent and session `select` accepts."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        stat = _stat(pid)
        if stat is not None and stat[0] != "Z" and select(*stat[1:]):
            found.append(int(pid))
    return found


def processes_in_session(sid, within=10.0):
    """The live processes of session `sid`, once none are left or `within`
    seconds have passed (multiprocessing's resource tracker ends by itself
    shortly after the program it served)."""
    deadline = time.monotonic() + within
    while True:
        found = _live(lambda parent, session: session == sid)
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


def worker_processes(parent=None):
    """The live batch worker processes started by `parent` (by default this process)."""
    parent = parent or os.getpid()
    workers = set(processes_mentioning("--multiprocessing-fork"))
    return [pid for pid in _live(lambda ppid, session: ppid == parent) if pid in workers]


def wait_for(condition, within=60.0):
    """The first true value of condition(), asked again and again."""
    deadline = time.monotonic() + within
    while True:
        value = condition()
        if value:
            return value
        assert time.monotonic() < deadline, "still waiting after %g s" % within
        time.sleep(0.02)


def open_files():
    return len(os.listdir("/proc/self/fd"))


@pytest.fixture
def hung_data_sources(installation, tmp_path):
    """A data-sources file whose reading blocks, as on a hung network share
    (a FIFO), and let_one_through(), which serves one reader. A minute on,
    every reader is served: a runner that waits for it fails its test
    instead of hanging it."""
    fifo = str(tmp_path / "DataSources.fifo")
    os.mkfifo(fifo)
    content = installation.data_sources_file.read_bytes()
    done = threading.Event()

    def serve(readers=None):
        """Serve that many readers (None: any number) one after the other."""
        served = 0
        while not done.is_set() and served != readers:
            try:
                fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:  # nobody reads yet
                done.wait(0.02)
                continue
            with os.fdopen(fd, "wb") as f:
                f.write(content)
            served += 1
            done.wait(1.0)  # that reader reaches the end before the next is served

    def rescue():
        if not done.wait(60):
            serve()

    threads = [threading.Thread(target=rescue, daemon=True)]
    threads[0].start()

    def let_one_through():
        threads.append(threading.Thread(target=serve, args=(1,), daemon=True))
        threads[-1].start()
    yield fifo, let_one_through
    done.set()
    for thread in threads:
        thread.join()


# Through the API.

@pytest.mark.parametrize("sandbox", [True, False], ids=["sandbox", "in place"])
def test_every_model_is_solved_in_order_with_its_output_and_post_result(
        models, options, private_temp, sandbox):
    paths = models("a/a", "b/b", "c/c")
    records = batch.solve_many(paths, jobs=2, sandbox=sandbox, post=batch_faults.nodes, **options)
    assert [(r.model, r.status, r.result) for r in records] == [(p, "solved", 1) for p in paths]
    assert all(r.seconds > 0 and r.error is None and r.message == "" for r in records)
    # What the module printed for each model: only load lines, first in each worker.
    assert all(line.endswith(" loaded") for r in records for line in r.output)
    assert any(r.output for r in records)
    if sandbox:
        assert len({r.run_directory for r in records}) == 3
        assert all(r.run_directory.startswith(str(private_temp)) for r in records)
    else:
        assert [r.run_directory for r in records] == [os.path.dirname(p) for p in paths]
    assert os.listdir(private_temp) == []  # sandboxes and worker folders removed
    assert multiprocessing.active_children() == []


@pytest.mark.parametrize("sandbox", [True, False], ids=["sandbox", "in place"])
def test_models_sharing_conception_fre_are_each_solved_from_their_own_input(
        models, options, private_temp, sandbox):
    # saveTovix writes "conception.fre" beside every model that has no
    # .fre of its own: the folder's one is the last model's, 4 nodes.
    paths = models("one", "two", "three", "not_in_the_batch", nodes=[1, 2, 3, 4])
    shared = os.path.join(os.path.dirname(paths[0]), "conception.fre")
    with open(shared, "rb") as f:
        before = f.read()
    records = batch.solve_many(paths[:3], jobs=2, sandbox=sandbox, post=batch_faults.nodes,
                               **options)
    assert [(r.status, r.result) for r in records] == [("solved", 1), ("solved", 2), ("solved", 3)]
    with open(shared, "rb") as f:
        assert f.read() == before
    assert os.listdir(private_temp) == []


def test_faults_are_recorded_and_the_batch_goes_on(
        models, options, installation, tmp_path, private_temp):
    good = models("good1", "raises", "hangs", "kills", "unreadable", "good2")
    folder = os.path.dirname(good[0])
    not_a_model = os.path.join(folder, "notes.tovix")
    with open(not_a_model, "w") as f:
        f.write("not a model\n")
    directory = os.path.join(folder, "folder.tovix")
    os.mkdir(directory)
    missing = os.path.join(folder, "missing.tovix")
    paths = [good[0], missing, not_a_model, directory] + good[1:]

    records = batch.solve_many(paths, jobs=2, timeout=8, post=batch_faults.misbehave, **options)

    outcome = [(r.model, r.status, r.error, r.message) for r in records]
    assert outcome[:4] == [
        (good[0], "solved", None, ""),
        (missing, "no solution", None, "Invalid filename"),
        (not_a_model, "no solution", None, "Invalid tovix"),
        # A sandbox cannot hold a copy of a directory: solve raises.
        (directory, "failed", "IsADirectoryError", outcome[3][3]),
    ]
    assert outcome[4] == (good[1], "failed", "ValueError", "no results for raises.tovix")
    assert outcome[5][:3] == (good[2], "timed out", None)
    assert outcome[6][:3] == (good[3], "failed", "WorkerLost")
    assert "killed by SIGKILL" in outcome[6][3]
    # A result that pickles in the worker but cannot be rebuilt here.
    assert outcome[7][:3] == (good[4], "failed", "RuntimeError")
    assert "rebuilt nowhere" in outcome[7][3]
    assert outcome[8] == (good[5], "solved", None, "")
    assert records[5].seconds >= 8
    assert records[1].run_directory is None
    assert multiprocessing.active_children() == []
    assert processes_mentioning(str(installation.install_dir)) == []
    assert os.listdir(private_temp) == []


def test_a_worker_killed_while_starting_costs_its_model_only(
        models, options, hung_data_sources):
    # As the out-of-memory killer would: the first worker dies in its set-up.
    fifo, let_one_through = hung_data_sources
    paths = models("a", "b", "c")

    def kill_the_first_worker():
        os.kill(wait_for(worker_processes)[0], signal.SIGKILL)
        let_one_through()  # the replacement's set-up
    threading.Thread(target=kill_the_first_worker, daemon=True).start()

    records = batch.solve_many(paths, jobs=1, **dict(options, data_sources=fifo))
    assert [(r.status, r.error) for r in records] == [
        ("failed", "WorkerLost"), ("solved", None), ("solved", None)]
    assert "while starting" in records[0].message
    assert multiprocessing.active_children() == []


def _refuse_to_start(process):
    raise BlockingIOError(11, "Resource temporarily unavailable")


@pytest.mark.parametrize("cause, error, text", [
    # No worker can receive this step after the solve, as with a module
    # missing on the workers: the environment is broken.
    ("post", "RuntimeError", "rebuilt nowhere"),
    # No process can be made (the system's limit on processes).
    ("spawn", "BlockingIOError", "Resource temporarily unavailable"),
])
def test_workers_that_cannot_start_end_the_batch_with_the_rest_not_run(
        models, options, monkeypatch, cause, error, text):
    if cause == "post":
        options = dict(options, post=batch_faults.Unrebuildable())
    else:
        monkeypatch.setattr(multiprocessing.get_context("spawn").Process, "start",
                            _refuse_to_start)
    paths = models(*("m%d" % i for i in range(8)))
    records = batch.solve_many(paths, jobs=2, **options)
    tried = [r for r in records if r.status != "not run"]
    # Three start failures in a row stop it; the one under way beside the
    # third still ends; no further worker is started.
    assert 3 <= len(tried) <= 4
    assert all((r.status, r.error) == ("failed", error) and text in r.message for r in tried)
    not_run = records[len(tried):]
    assert not_run and all(r.status == "not run" and "in a row" in r.message for r in not_run)
    assert multiprocessing.active_children() == []


def test_the_timeout_covers_start_up_and_set_up(models, options, hung_data_sources):
    fifo, _ = hung_data_sources
    records = batch.solve_many(models("a", "b"), jobs=1, timeout=2,
                               **dict(options, data_sources=fifo))
    assert [r.status for r in records] == ["timed out", "timed out"]
    assert all("starting" in r.message for r in records)
    assert multiprocessing.active_children() == []


@pytest.mark.parametrize("call, error", [
    (dict(solver="aster"), ValueError),
    (dict(jobs=0), ValueError),
    (dict(timeout=0), ValueError),
    (dict(timeout=float("inf")), ValueError),
    (dict(timeout=float("nan")), ValueError),
    (dict(post=lambda core, model, solution: None), TypeError),  # cannot reach a worker
])
def test_arguments_no_model_could_run_with_are_refused(options, call, error):
    with pytest.raises(error):
        batch.solve_many(["m.tovix"], **dict(options, **call))
    assert multiprocessing.active_children() == []


def test_a_timeout_of_years_is_waited_as_any_other(models, options):
    # Past about 24.8 days a single wait of the poll would overflow.
    records = batch.solve_many(models("a"), timeout=1e9, **options)
    assert [r.status for r in records] == ["solved"]


@pytest.mark.parametrize("leave", ["break", "raise"])
def test_leaving_a_solving_block_early_ends_the_workers(
        models, options, installation, private_temp, leave):
    paths = models(*("m%d" % i for i in range(6)))
    seen = []
    with contextlib.suppress(LookupError):
        with batch.solving(paths, jobs=2, **options) as results:
            for index, record in results:
                seen.append(index)
                if leave == "break":
                    break
                raise LookupError("the loop stops here")
    assert len(seen) == 1
    # No garbage collection needed (PyPy has no reference counting).
    assert multiprocessing.active_children() == []
    assert processes_mentioning(str(installation.install_dir)) == []
    assert os.listdir(private_temp) == []


def test_clean_up_waits_one_grace_period_for_all_workers(models, options, monkeypatch):
    # Three idle workers that do not end when told to: a thread of each
    # keeps it alive. They are told at once and waited for once.
    monkeypatch.setattr(pool, "STOP_GRACE", 8.0)
    paths = models("lingers1", "lingers2", "lingers3")
    with contextlib.closing(batch.solve_each(paths, jobs=3, post=batch_faults.misbehave,
                                             **options)) as results:
        statuses = []
        for _, record in results:
            statuses.append(record.status)
            last = time.monotonic()
    ended = time.monotonic() - last
    assert statuses == ["solved"] * 3
    assert ended < 2 * pool.STOP_GRACE  # one grace period, not one per worker
    assert multiprocessing.active_children() == []


def test_replaced_workers_leave_no_open_files_behind(models, options):
    paths = models("kills1", "kills2", "kills3", "good")
    batch.solve_many(paths[-1:], **options)  # what a first batch sets up for good
    gc.collect()
    gc.disable()  # what is not closed stays open, as on PyPy
    try:
        before = open_files()
        records = batch.solve_many(paths, jobs=1, post=batch_faults.misbehave, **options)
        after = open_files()
    finally:
        gc.enable()
    assert [r.error for r in records] == ["WorkerLost"] * 3 + [None]
    assert after == before


def test_a_model_whose_file_name_is_not_utf8_gets_its_record_and_the_batch_goes_on(
        models, options, private_temp):
    # On the real bridge such a name kills the worker inside Mono.
    good = models("a/good1", "b/good2")
    bad = os.path.join(os.fsencode(os.path.dirname(os.path.dirname(good[0]))), b"c",
                       b"caf\xe9.tovix")
    os.mkdir(os.path.dirname(bad))
    shutil.copy(good[0], bad)
    paths = [good[0], os.fsdecode(bad), good[1]]
    records = batch.solve_many(paths, jobs=1, post=batch_faults.nodes, **options)
    assert [r.model for r in records] == paths
    assert [records[0].status, records[2].status] == ["solved", "solved"]
    assert records[1].status in ("solved", "failed")
    assert multiprocessing.active_children() == []
    assert os.listdir(private_temp) == []


# On an executor.

def executor_context():
    # PyPy 3.9's ProcessPoolExecutor cannot start "spawn" workers (it calls a
    # method it does not have); "fork" works there.
    return multiprocessing.get_context("fork" if PYPY else "spawn")


def test_any_executor_runs_the_models(models, options, installation, monkeypatch):
    paths = models("a", "b")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=executor_context()) as executor:
        list(executor.map(time.sleep, [0.5, 0.5]))  # both its processes start here
        # Paths relative to where the call is made, not to where its processes run.
        monkeypatch.chdir(installation.root)
        relative = {name: os.path.relpath(path) for name, path in options.items()
                    if name != "solver"}
        records = batch.solve_many(paths + [paths[0] + ".missing"], executor=executor,
                                   post=batch_faults.nodes, **dict(options, **relative))
    assert [(r.status, r.result) for r in records] == [
        ("solved", 1), ("solved", 1), ("no solution", None)]
    assert records[2].message == "Invalid filename"


def test_an_executor_gets_no_more_models_than_it_runs_and_clocks_count_from_their_start(
        models, options):
    # The hung model keeps the executor's one process past the timeout: the
    # next models wait for it without their clocks running.
    paths = models("hangs7", "a", "b")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=executor_context()) as executor:
        records = batch.solve_many(paths, executor=executor, timeout=4,
                                   post=batch_faults.misbehave, **options)
    assert [r.status for r in records] == ["timed out", "solved", "solved"]


def test_a_broken_executor_turns_the_models_it_held_into_records(
        models, options, private_temp, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(private_temp))  # the executor's spawned processes too
    paths = models("kills", "a", "b", "c")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=executor_context()) as executor:
        records = batch.solve_many(paths, executor=executor, post=batch_faults.misbehave,
                                   **options)
        # Broken for good now: it takes nothing.
        again = batch.solve_many(paths[1:], executor=executor, **options)
    assert [r.model for r in records] == paths
    assert (records[0].status, records[0].error) == ("failed", "BrokenProcessPool")
    # Solved before the pool broke, lost with it, or never taken.
    assert all(r.status == "solved" or r.error == "BrokenProcessPool" or r.status == "not run"
               for r in records[1:])
    assert [(r.model, r.status) for r in again] == [(p, "not run") for p in paths[1:]]
    assert all("took no more" in r.message for r in again)
    # The sandbox of the killed task went with the batch.
    assert os.listdir(private_temp) == []


@pytest.mark.skipif(PYPY, reason="Dask runs under CPython only")
def test_a_dask_cluster_runs_the_models(models, options):
    distributed = pytest.importorskip("distributed")
    paths = models("a", "b", "c")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        records = batch.solve_many(paths, executor=client.get_executor(), jobs=2,
                                   post=batch_faults.pid, **options)
        workers = set(client.run(os.getpid).values())
    assert [r.status for r in records] == ["solved"] * 3
    assert {r.result for r in records} <= workers  # solved in the cluster's processes


# Windows, where a worker's process tree is a Job Object (its calls replaced here).

class FakeKernel32:
    """The kernel32 calls a job makes, recorded; `refuse` names one that fails."""

    def __init__(self, refuse=None):
        self.calls = []
        self.refuse = refuse
        self.handles = iter(range(100, 200))

    def __getattr__(self, name):
        def call(*args):
            self.calls.append((name,) + args)
            if name == self.refuse:
                return 0
            return next(self.handles) if name in ("CreateJobObjectW", "OpenProcess") else 1
        return call


class FakeProcess:
    pid = 4242
    killed = False

    def kill(self):
        self.killed = True

    def is_alive(self):
        return not self.killed


def test_on_windows_a_worker_runs_in_a_job_that_ends_its_whole_tree():
    kernel32 = FakeKernel32()
    job = tree.of(FakeProcess(), windows=True, kernel32=kernel32)
    names = [call[0] for call in kernel32.calls]
    assert names == ["CreateJobObjectW", "SetInformationJobObject", "OpenProcess",
                     "AssignProcessToJobObject", "CloseHandle"]
    _, handle, info_class, info, size = kernel32.calls[1]
    assert info_class == 9  # JobObjectExtendedLimitInformation
    # Ended with the job's last handle: when the batch's process dies too.
    assert info.contents.BasicLimitInformation.LimitFlags & 0x2000  # KILL_ON_JOB_CLOSE
    assert size == ctypes.sizeof(info.contents) == (144 if ctypes.sizeof(ctypes.c_void_p) == 8
                                                     else 112)
    assert kernel32.calls[2][1:] == (0x0101, False, 4242)  # PROCESS_SET_QUOTA | PROCESS_TERMINATE
    assert kernel32.calls[3][1:] == (handle, 101) and kernel32.calls[4][1:] == (101,)
    kernel32.calls.clear()
    job.kill()
    job.close()
    job.close()
    assert kernel32.calls == [("TerminateJobObject", handle, 1), ("CloseHandle", handle)]


def test_on_windows_a_worker_that_cannot_join_a_job_is_still_ended():
    kernel32 = FakeKernel32(refuse="AssignProcessToJobObject")
    process = FakeProcess()
    alone = tree.of(process, windows=True, kernel32=kernel32)
    assert ("CloseHandle", 100) in kernel32.calls  # the job made for it is not kept
    alone.kill()
    alone.close()
    assert process.killed


# The command line.

@pytest.fixture
def run_cli():
    """run_cli(*args, env=None): the command in a session of its own; a
    session of a test that failed is ended with the test."""
    started = []

    def run(*args, env=None):
        command = [sys.executable, "-m", "trelvox_computer.batch"] + [
            a if isinstance(a, (str, bytes)) else str(a) for a in args]
        started.append(subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            errors="backslashreplace", env=dict(os.environ, **(env or {})),
            start_new_session=True))
        return started[-1]
    yield run
    for cli in started:
        if cli.poll() is None:
            cli.kill()
        # What is left of its session too: it may hold the command's output open.
        for pid in processes_in_session(cli.pid, within=0):
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGKILL)
        cli.communicate()


@pytest.fixture
def fresh_installation(tmp_path):
    """An installation made as a user would, with its paths, and the
    environment that the command needs to use it."""
    done = subprocess.run([sys.executable, "-m", "trelvox_standin.installation",
                           str(tmp_path / "fresh")] + (["--dotnet"] if REAL_BRIDGE else []),
                          capture_output=True, text=True, check=True)
    made = json.loads(done.stdout)
    temp = tmp_path / "cli-tmp"
    temp.mkdir()
    made["temp"] = str(temp)
    made["env"] = {"TMPDIR": str(temp), "TRELVOX_STANDIN_INSTALLATION": made["install_dir"]}
    return made


def cli_options(inst, summary):
    return ["--installation", inst["install_dir"], "--settings", inst["settings_file"],
            "--data-sources", inst["data_sources_file"], "--summary", summary]


def read_summary(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def test_six_good_models_one_no_model_and_one_missing_file(
        models, fresh_installation, tmp_path, run_cli):
    good = models("m1", "m2", "m3", "m4", "m5", "m6")
    folder = os.path.dirname(good[0])
    not_a_model = os.path.join(folder, "readme.tovix")
    with open(not_a_model, "w") as f:
        f.write("no model here\n")
    missing = os.path.join(folder, "missing.tovix")
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "Aster", "--jobs", 2,
                  *cli_options(fresh_installation, summary), *good[:3], not_a_model, missing,
                  *good[3:], env=fresh_installation["env"])
    out, err = cli.communicate(timeout=600)
    assert cli.returncode == 1, out + err
    document = read_summary(summary)
    assert document["complete"] is True
    records = document["records"]
    assert [(r["model"], r["status"]) for r in records] == (
        [(p, "solved") for p in good[:3]]
        + [(not_a_model, "no solution"), (missing, "no solution")]
        + [(p, "solved") for p in good[3:]])
    assert [r["message"] for r in records[3:5]] == ["Invalid tovix", "Invalid filename"]
    # Plain lines when not on a terminal, then the closing table.
    assert out.count("[") >= 8 and "6 of 8 models solved." in out
    table = out[out.index("Model"):]
    assert all(os.path.basename(p) in table for p in good + [not_a_model, missing])
    assert processes_in_session(cli.pid) == []
    # Written whole each time: no temporary file beside it.
    assert [name for name in os.listdir(tmp_path) if "summary" in name] == ["summary.json"]
    assert os.listdir(fresh_installation["temp"]) == []


@pytest.mark.parametrize("args, status, message", [
    (["--solver", "PipeStress"], 0, "2 of 2 models solved."),
    (["--solver", "PipeStress", "--in-place", "--jobs", "1"], 0, "2 of 2 models solved."),
    # Past about 24.8 days a single wait of the poll would overflow.
    (["--solver", "PipeStress", "--timeout", "3e6"], 0, "2 of 2 models solved."),
    (["--solver", "pipestress"], 2, "invalid choice"),
    (["--solver", "Aster", "--jobs", "0"], 2, "positive"),
    (["--solver", "Aster", "--timeout", "-1"], 2, "positive"),
    (["--solver", "Aster", "--timeout", "inf"], 2, "positive"),
    (["--solver", "Aster", "--sandbox", "--in-place"], 2, "not allowed with"),
    (["--solver", "Aster", "--installation", "/nowhere"], 2, "not a directory"),
    (["--solver", "Aster", "--settings", "/nowhere.settings"], 2, "no such file"),
    # Found before any model is solved, not after all of them.
    (["--solver", "Aster", "--summary", "{tmp_path}/nowhere/summary.json"], 2, "no such folder"),
    (["--solver", "Aster", "--summary", "{tmp_path}"], 2, "is a folder"),
])
def test_exit_status(models, fresh_installation, tmp_path, run_cli, args, status, message):
    paths = models("a/a", "b/b")
    summary = tmp_path / "summary.json"
    cli = run_cli(*cli_options(fresh_installation, summary),
                  *[a.format(tmp_path=tmp_path) for a in args], *paths,
                  env=fresh_installation["env"])
    out, err = cli.communicate(timeout=600)
    assert cli.returncode == status, out + err
    assert message in out + err
    if status == 0:
        assert [r["status"] for r in read_summary(summary)["records"]] == ["solved"] * 2
    else:
        assert not summary.exists()
        assert "solved" not in out


def test_a_solver_past_the_timeout_is_ended_with_its_worker(
        models, fresh_installation, tmp_path, run_cli):
    paths = models("slow1", "slow2")
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "PipeStress", "--timeout", 5, "--jobs", 2,
                  *cli_options(fresh_installation, summary), *paths,
                  env=dict(fresh_installation["env"], **{PIPESTRESS_DELAY: "600"}))
    out, err = cli.communicate(timeout=300)
    assert cli.returncode == 1, out + err
    assert [r["status"] for r in read_summary(summary)["records"]] == ["timed out"] * 2
    # The solver programs went with their workers.
    assert processes_in_session(cli.pid) == []
    assert processes_mentioning(fresh_installation["install_dir"]) == []
    assert os.listdir(fresh_installation["temp"]) == []


def signal_group(cli, signum):
    os.killpg(cli.pid, signum)  # what Ctrl-C at the terminal does


def signal_command(cli, signum):
    os.kill(cli.pid, signum)  # kill, a service manager, a closed terminal


@pytest.mark.parametrize("signals", [
    [(signal_group, signal.SIGINT)],
    [(signal_command, signal.SIGTERM)],
    [(signal_command, signal.SIGHUP)],
    [(signal_command, signal.SIGTERM), (signal_command, signal.SIGINT)],  # a second one: at once
], ids=["ctrl-c", "sigterm", "sighup", "twice"])
def test_a_signal_stops_the_batch_which_writes_what_finished_and_leaves_nothing(
        models, fresh_installation, tmp_path, run_cli, signals):
    paths = models(*("m%d" % i for i in range(8)))
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "PipeStress", "--jobs", 2, *cli_options(fresh_installation, summary),
                  *paths, env=dict(fresh_installation["env"], **{PIPESTRESS_DELAY: "1"}))
    seen = []
    for line in cli.stdout:
        seen.append(line)
        if len(seen) == 2:
            break
    for send, signum in signals:
        send(cli, signum)
    out, err = cli.communicate(timeout=120)
    assert cli.returncode == 1, out + err
    assert "Interrupted" in out and "Traceback" not in err
    document = read_summary(summary)
    assert document["complete"] is False
    records = document["records"]
    assert [r["model"] for r in records] == paths
    finished = [r for r in records if r["status"] != "not run"]
    assert 2 <= len(finished) < 8
    assert {r["status"] for r in finished} == {"solved"}
    assert processes_in_session(cli.pid) == []
    assert os.listdir(fresh_installation["temp"]) == []


def test_ctrl_c_while_the_workers_start_shows_no_traceback(
        models, fresh_installation, tmp_path, run_cli):
    paths = models("a", "b", "c", "d")
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "PipeStress", "--jobs", 2, *cli_options(fresh_installation, summary),
                  *paths, env=fresh_installation["env"])
    wait_for(lambda: worker_processes(cli.pid))
    os.killpg(cli.pid, signal.SIGINT)  # while the workers import
    out, err = cli.communicate(timeout=120)
    assert cli.returncode == 1, out + err
    assert "Interrupted" in out and "Traceback" not in err and "KeyboardInterrupt" not in err
    assert read_summary(summary)["complete"] is False
    assert processes_in_session(cli.pid) == []
    assert os.listdir(fresh_installation["temp"]) == []


def test_workers_end_with_their_solver_programs_when_the_command_is_killed(
        models, fresh_installation, tmp_path, run_cli):
    paths = models("a", "b", "c")
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "PipeStress", "--jobs", 2, *cli_options(fresh_installation, summary),
                  *paths, env=dict(fresh_installation["env"], **{PIPESTRESS_DELAY: "600"}))
    solver = fresh_installation["pipestress_solver"]
    wait_for(lambda: len(processes_mentioning(solver)) == 2)
    os.kill(cli.pid, signal.SIGKILL)  # nothing of the command runs after this
    cli.communicate(timeout=60)
    assert processes_in_session(cli.pid) == []
    assert processes_mentioning(solver) == []
    assert os.listdir(fresh_installation["temp"]) == []
    # The summary written before the first record: valid, and saying so.
    document = read_summary(summary)
    assert document["complete"] is False
    assert [r["status"] for r in document["records"]] == ["not run"] * 3


def test_a_file_name_that_is_not_utf8_is_shown_and_recorded_like_any_other(
        models, fresh_installation, tmp_path, run_cli):
    good = models("a/good1", "b/good2")
    bad = os.path.join(os.fsencode(str(tmp_path)), b"caf\xe9.tovix")
    shutil.copy(good[0], bad)
    summary = tmp_path / "summary.json"
    env = {name: value for name, value in os.environ.items()
           if name not in ("PYTHONIOENCODING", "PYTHONUTF8")}
    env.update(fresh_installation["env"], LANG="C.UTF-8", LC_ALL="C.UTF-8")
    cli = run_cli("--solver", "PipeStress", "--jobs", 1, *cli_options(fresh_installation, summary),
                  good[0], bad, good[1], env=env)
    out, err = cli.communicate(timeout=300)
    assert cli.returncode in (0, 1), out + err
    assert "Traceback" not in err
    assert "caf\\udce9.tovix" in out  # shown escaped, on every lane
    records = read_summary(summary)["records"]
    assert [r["model"] for r in records] == [good[0], os.fsdecode(bad), good[1]]
    assert [records[0]["status"], records[2]["status"]] == ["solved", "solved"]
    assert records[1]["status"] in ("solved", "failed")
    assert processes_in_session(cli.pid) == []
