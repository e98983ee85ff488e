"""Steps after a solve for the batch tests, run in the batch's worker
processes (which import this module by name): one that reads a result, one
that misbehaves as the model's name asks."""
import os
import signal
import time


def nodes(core, model, solution):
    return solution.GetResult("nodes")


def pid(core, model, solution):
    return os.getpid()


def misbehave(core, model, solution):
    name = os.path.basename(model)
    if name.startswith("raises"):
        raise ValueError("no results for " + name)
    if name.startswith("hangs"):
        time.sleep(600)
    if name.startswith("kills"):
        os.kill(os.getpid(), signal.SIGKILL)
    return solution.GetResult("nodes")
