"""Stand-in for the COM module: per-thread apartments and an event log.

CoInitialize/CoUninitialize keep a per-thread apartment depth, as COM does,
and record every enter/leave with the calling thread's ident so tests can
check that work entered and left an apartment on its own thread.
"""

import collections
import threading

__all__ = [
    "com_error",
    "CoInitialize",
    "CoInitializeEx",
    "CoUninitialize",
    "COINIT_APARTMENTTHREADED",
    "COINIT_MULTITHREADED",
    "ApartmentEvent",
    "events",
    "clear_events",
    "apartment_depth",
    "reset",
]

COINIT_MULTITHREADED = 0x0
COINIT_APARTMENTTHREADED = 0x2

# HRESULTs as signed 32-bit values, the way com_error carries them.
RPC_E_CHANGED_MODE = -2147417850
CO_E_NOTINITIALIZED = -2147221008

ApartmentEvent = collections.namedtuple("ApartmentEvent", "thread action")


class com_error(Exception):
    """COM failure: args are (hresult, strerror, excepinfo, argerror)."""

    def __init__(self, hresult, strerror, excepinfo=None, argerror=None):
        super().__init__(hresult, strerror, excepinfo, argerror)
        self.hresult = hresult
        self.strerror = strerror
        self.excepinfo = excepinfo
        self.argerror = argerror


_state = threading.local()
_log = []
_log_lock = threading.Lock()


def _record(action):
    with _log_lock:
        _log.append(ApartmentEvent(threading.get_ident(), action))


def CoInitializeEx(flags):
    mode = flags & COINIT_APARTMENTTHREADED
    depth = getattr(_state, "depth", 0)
    if depth and _state.mode != mode:
        raise com_error(RPC_E_CHANGED_MODE, "Cannot change thread mode after it is set.")
    _state.depth = depth + 1
    _state.mode = mode
    _record("enter")


def CoInitialize():
    CoInitializeEx(COINIT_APARTMENTTHREADED)


def CoUninitialize():
    depth = getattr(_state, "depth", 0)
    if depth == 0:
        raise com_error(CO_E_NOTINITIALIZED, "CoInitialize has not been called.")
    _state.depth = depth - 1
    _record("leave")


def apartment_depth():
    """How many CoInitialize calls the current thread has not yet undone."""
    return getattr(_state, "depth", 0)


def events():
    """A copy of the enter/leave log, oldest first."""
    with _log_lock:
        return list(_log)


def clear_events():
    with _log_lock:
        del _log[:]


def reset():
    """Clear the log and every thread's apartment depth (for tests)."""
    global _state
    _state = threading.local()
    clear_events()
