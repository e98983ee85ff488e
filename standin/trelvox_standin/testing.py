"""Helpers for tests that run code against the stand-in.

    with fresh_bridge():          # no assembly loaded, default cultures,
        ...                       # empty COM log - as in a new process
    inst = make_installation(tmp_path / "trelvox", **options)
    load_assemblies(inst, "Trelvox.SDK", ...)   # mscorlib + these, as clr does

In a conftest.py::

    @pytest.fixture(autouse=True)
    def _fresh_bridge():
        with fresh_bridge():
            yield
"""

import contextlib

import pythoncom

from . import bridge, lane
from .installation import ASSEMBLIES, Installation, make_installation

__all__ = ["fresh_bridge", "make_installation", "load_assemblies", "Installation", "ASSEMBLIES"]


@contextlib.contextmanager
def fresh_bridge():
    """Run the block, and what follows it, from a fresh process-like state.

    With the real bridge only COM starts afresh: .NET assemblies stay loaded
    for the life of the process.
    """
    reset = pythoncom.reset if lane.REAL_BRIDGE else _reset_all
    reset()
    try:
        yield
    finally:
        reset()


def _reset_all():
    bridge.reset()
    pythoncom.reset()


def load_assemblies(installation, *names):
    """Load mscorlib and the named assemblies (all six by default) of `installation`.

    Returns {name: Assembly}.
    """
    lane.prepare()
    import clr

    clr.AddReference("mscorlib")
    loaded = {}
    for name in names or ASSEMBLIES:
        loaded[name] = clr.AddReference(str(installation.assemblies[name]))
    return loaded
