"""Steps after a solve for the batch tests, run in the batch's worker
processes (which import this module by name): one that reads a result, one
that misbehaves as the model's name asks."""
import os
import re
import signal
import threading
import time


def nodes(core, model, solution):
    return solution.GetResult("nodes")


def pid(core, model, solution):
    return os.getpid()


def misbehave(core, model, solution):
    """As the model's name says: "raises", "hangs" (600 s, or 7 s for
    "hangs7"), "kills" its process, "lingers" (leaves a thread that keeps its
    process from ending for 600 s) or is "unreadable" (returns a result
    that cannot be rebuilt where it is sent)."""
    name = os.path.basename(model)
    if name.startswith("raises"):
        raise ValueError("no results for " + name)
    if name.startswith("hangs"):
        time.sleep(float(re.match(r"hangs(\d*)", name).group(1) or 600))
    if name.startswith("kills"):
        os.kill(os.getpid(), signal.SIGKILL)
    if name.startswith("lingers"):
        threading.Thread(target=time.sleep, args=(600,)).start()
    if name.startswith("unreadable"):
        return Unrebuildable()
    return solution.GetResult("nodes")


def _refuse():
    raise RuntimeError("rebuilt nowhere")


class Unrebuildable:
    """Pickles anywhere, and cannot be rebuilt anywhere: as a result, it
    cannot be read where it is sent; as a step after the solve, no worker
    can receive it (a module missing on the workers would do the same)."""

    def __reduce__(self):
        return _refuse, ()

    def __call__(self, core, model, solution):
        return None
