"""The batch runner: many models over worker processes, through the API and
the command line, against the stand-in; faults are recorded, the batch goes
on, and nothing is left running or lying in the temporary folder."""
import concurrent.futures
import ctypes
import json
import multiprocessing
import os
import platform
import signal
import subprocess
import sys
import time

import pytest

import batch_faults
from trelvox_computer import batch
from trelvox_computer.batch import tree
from trelvox_standin.installation import solver_delay_variable

PIPESTRESS_DELAY = solver_delay_variable("pipestress")


@pytest.fixture
def models(ready, tmp_path):
    """models(*names): piping models with one node each, saved under tmp_path/models."""
    folder = tmp_path / "models"
    folder.mkdir()

    def make(*names):
        paths = []
        for name in names:
            model = ready.createPipingTovix()
            ready.executeCommand(ready.createCommand("AddNode", model))
            path = str(folder / (name + ".tovix"))
            ready.saveTovix(model, path)
            paths.append(path)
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


def processes_in_session(sid, within=10.0):
    """The live processes of session `sid`, once none are left or `within`
    seconds have passed (multiprocessing's resource tracker ends by itself
    shortly after the program it served)."""
    deadline = time.monotonic() + within
    while True:
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == sid and fields[0] != "Z":
                found.append(int(pid))
        if not found or time.monotonic() > deadline:
            return found
        time.sleep(0.1)


@pytest.mark.parametrize("sandbox", [True, False])
def test_every_model_is_solved_in_order_with_its_output_and_post_result(
        models, options, private_temp, sandbox):
    paths = models("a", "b", "c")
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
        assert {r.run_directory for r in records} == {os.path.dirname(paths[0])}
    assert os.listdir(private_temp) == []  # sandboxes and worker folders removed
    assert multiprocessing.active_children() == []


def test_faults_are_recorded_and_the_batch_goes_on(
        models, options, installation, tmp_path, private_temp):
    good = models("good1", "raises", "hangs", "kills", "good2")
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
    assert outcome[7] == (good[4], "solved", None, "")
    assert records[5].seconds >= 8
    assert records[1].run_directory is None
    assert multiprocessing.active_children() == []
    assert processes_mentioning(str(installation.install_dir)) == []
    assert os.listdir(private_temp) == []


@pytest.mark.parametrize("call, error", [
    (dict(solver="aster"), ValueError),
    (dict(jobs=0), ValueError),
    (dict(timeout=0), ValueError),
    (dict(timeout=float("inf")), ValueError),
    (dict(post=lambda core, model, solution: None), TypeError),  # cannot reach a worker
])
def test_arguments_no_model_could_run_with_are_refused(options, call, error):
    with pytest.raises(error):
        batch.solve_many(["m.tovix"], **dict(options, **call))


def test_any_executor_runs_the_models(models, options):
    paths = models("a", "b")
    # PyPy 3.9's ProcessPoolExecutor cannot start "spawn" workers (it calls a
    # method it does not have); "fork" works there.
    method = "fork" if platform.python_implementation() == "PyPy" else "spawn"
    with concurrent.futures.ProcessPoolExecutor(
            2, mp_context=multiprocessing.get_context(method)) as executor:
        records = batch.solve_many(paths + [paths[0] + ".missing"], executor=executor,
                                   post=batch_faults.nodes, **options)
    assert [(r.status, r.result) for r in records] == [
        ("solved", 1), ("solved", 1), ("no solution", None)]
    assert records[2].message == "Invalid filename"


@pytest.mark.skipif(platform.python_implementation() == "PyPy",
                    reason="Dask runs under CPython only")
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

def run_cli(*args, env=None, **popen):
    command = [sys.executable, "-m", "trelvox_computer.batch"] + [str(a) for a in args]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            env=dict(os.environ, **(env or {})), start_new_session=True, **popen)


@pytest.fixture
def fresh_installation(tmp_path):
    """An installation made as a user would, with its paths."""
    done = subprocess.run([sys.executable, "-m", "trelvox_standin.installation",
                           str(tmp_path / "fresh")], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def cli_options(inst, summary):
    return ["--installation", inst["install_dir"], "--settings", inst["settings_file"],
            "--data-sources", inst["data_sources_file"], "--summary", summary]


def test_six_good_models_one_no_model_and_one_missing_file(models, fresh_installation, tmp_path):
    good = models("m1", "m2", "m3", "m4", "m5", "m6")
    folder = os.path.dirname(good[0])
    not_a_model = os.path.join(folder, "readme.tovix")
    with open(not_a_model, "w") as f:
        f.write("no model here\n")
    missing = os.path.join(folder, "missing.tovix")
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "Aster", "--jobs", 2,
                  *cli_options(fresh_installation, summary), *good[:3], not_a_model, missing,
                  *good[3:])
    out, err = cli.communicate(timeout=600)
    assert cli.returncode == 1, out + err
    records = json.loads(summary.read_text())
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


@pytest.mark.parametrize("args, status, message", [
    (["--solver", "PipeStress"], 0, "2 of 2 models solved."),
    (["--solver", "PipeStress", "--in-place", "--jobs", "1"], 0, "2 of 2 models solved."),
    (["--solver", "pipestress"], 2, "invalid choice"),
    (["--solver", "Aster", "--jobs", "0"], 2, "positive"),
    (["--solver", "Aster", "--timeout", "-1"], 2, "positive"),
    (["--solver", "Aster", "--sandbox", "--in-place"], 2, "not allowed with"),
    (["--solver", "Aster", "--installation", "/nowhere"], 2, "not a directory"),
    (["--solver", "Aster", "--settings", "/nowhere.settings"], 2, "no such file"),
])
def test_exit_status(models, fresh_installation, tmp_path, args, status, message):
    paths = models("a", "b")
    summary = tmp_path / "summary.json"
    cli = run_cli(*cli_options(fresh_installation, summary), *args, *paths)
    out, err = cli.communicate(timeout=600)
    assert cli.returncode == status, out + err
    assert message in out + err
    if status == 0:
        assert [r["status"] for r in json.loads(summary.read_text())] == ["solved"] * 2
    else:
        assert not summary.exists()


def test_a_solver_past_the_timeout_is_ended_with_its_worker(models, fresh_installation, tmp_path):
    paths = models("slow1", "slow2")
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "PipeStress", "--timeout", 5, "--jobs", 2,
                  *cli_options(fresh_installation, summary), *paths,
                  env={PIPESTRESS_DELAY: "600"})
    out, err = cli.communicate(timeout=300)
    assert cli.returncode == 1, out + err
    assert [r["status"] for r in json.loads(summary.read_text())] == ["timed out"] * 2
    # The solver programs went with their workers.
    assert processes_in_session(cli.pid) == []
    assert processes_mentioning(fresh_installation["install_dir"]) == []


def test_ctrl_c_writes_what_finished_and_leaves_nothing_running(
        models, fresh_installation, tmp_path):
    paths = models(*("m%d" % i for i in range(8)))
    summary = tmp_path / "summary.json"
    cli = run_cli("--solver", "PipeStress", "--jobs", 2, *cli_options(fresh_installation, summary),
                  *paths, env={PIPESTRESS_DELAY: "1"})
    seen = []
    for line in cli.stdout:
        seen.append(line)
        if len(seen) == 2:
            break
    os.killpg(cli.pid, signal.SIGINT)  # what Ctrl-C at the terminal does
    out, err = cli.communicate(timeout=120)
    assert cli.returncode == 1, out + err
    assert "Interrupted" in out and "Traceback" not in err
    records = json.loads(summary.read_text())
    assert 2 <= len(records) < 8
    assert {r["status"] for r in records} == {"solved"}
    assert [r["model"] for r in records] == [p for p in paths if p in {r["model"] for r in records}]
    assert processes_in_session(cli.pid) == []
