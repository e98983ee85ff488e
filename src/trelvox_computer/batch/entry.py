"""Where a worker process of the batch's own pool starts.

It is run by path (runpy.run_path), not imported: importing anything of the
package imports the module, and with it the .NET bridge, which takes a
while. Before that, the worker leaves the batch's process group and Ctrl-C
behind, and arranges to end itself, the solver program it runs and its
folder when the batch's process disappears, however that happens. The
batch gives it, as globals: `conn` (its pipe), `lifeline` (the read end of
a pipe nobody writes to: it reads as ended once the batch's end closes)
and `tempdir` (its folder).
"""
import os
import shutil
import signal
import sys
import threading

# The name the batch runs this file under.
RUN_NAME = "__trelvox_batch_worker__"


def leave_the_batch_group():
    if hasattr(os, "setpgrp"):
        # A group of its own: Ctrl-C at the terminal reaches the batch alone,
        # and ending this group also ends a solver program still running.
        os.setpgrp()
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    if hasattr(signal, "pthread_sigmask"):
        # The batch held Ctrl-C back while starting this process: one that
        # came since is dropped now.
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})


def end_with_the_batch(lifeline, tempdir):
    """End everything when the batch's process ends, or ends this worker
    (SIGTERM: multiprocessing's own clean-up, or the parent-death signal)."""
    def end(*_):
        _end_everything(tempdir)

    if os.name == "posix":
        signal.signal(signal.SIGTERM, end)
    if sys.platform.startswith("linux"):
        _ask_for_a_signal_when_the_parent_dies(signal.SIGTERM)

    def watch():
        try:
            lifeline.poll(None)  # only ever returns at its end
        except OSError:
            pass
        end()
    threading.Thread(target=watch, name="trelvox-batch-lifeline", daemon=True).start()


def _ask_for_a_signal_when_the_parent_dies(signum):
    import ctypes

    PR_SET_PDEATHSIG = 1
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_PDEATHSIG, signum, 0, 0, 0)


def _end_everything(tempdir):
    """The solver programs of this worker, then its folder, then itself."""
    if sys.platform.startswith("linux"):
        _kill_the_rest_of_the_group()
    _remove(tempdir)
    if hasattr(os, "killpg") and os.getpgrp() == os.getpid():
        os.killpg(0, signal.SIGKILL)  # anything left of its group, this worker too
    os._exit(1)  # on Windows the job ends the rest


def _kill_the_rest_of_the_group():
    group, me = os.getpgrp(), os.getpid()
    for _ in range(10):  # a program may start another as it goes
        others = [pid for pid in _processes() if pid != me and _group_of(pid) == group]
        if not others:
            return
        for pid in others:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass


def _processes():
    return [int(name) for name in os.listdir("/proc") if name.isdigit()]


def _group_of(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[2])
    except (OSError, ValueError, IndexError):
        return None


def _remove(tempdir):
    shutil.rmtree(tempdir, ignore_errors=True)
    try:
        os.rmdir(os.path.dirname(tempdir))  # the batch's folder, once its last worker has gone
    except OSError:
        pass


def main(conn, lifeline, tempdir):
    leave_the_batch_group()
    end_with_the_batch(lifeline, tempdir)
    try:
        from trelvox_computer.batch import worker
        batch = conn.recv()
    except (EOFError, ConnectionError):
        _end_everything(tempdir)  # the batch has gone
    except Exception as e:  # a broken environment: the batch records it against the model
        try:
            conn.send((type(e).__name__, str(e)))
        except OSError:
            pass
        sys.exit(1)
    worker.serve(conn, batch, tempdir)


if __name__ == RUN_NAME:
    main(*(globals()[name] for name in ("conn", "lifeline", "tempdir")))  # given by the batch
