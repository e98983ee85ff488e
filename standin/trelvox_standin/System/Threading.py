"""System.Threading: the per-thread culture pair of .NET managed threads.

Each OS thread gets its own Thread object on first access, starting from
DEFAULT_CULTURE, so a change made on one thread is invisible to the others,
as in .NET. DEFAULT_CULTURE is deliberately not what callers usually set,
so that a change (and its undoing) can be observed.
"""

import itertools
import threading

from . import ArgumentNullException
from .Globalization import CultureInfo

__all__ = ["Thread"]

DEFAULT_CULTURE = "fr-FR"

_ids = itertools.count(1)
_current = threading.local()


def _reset():
    """Forget every thread's state (for tests: as in a new process)."""
    global _current
    _current = threading.local()


def _culture(value, name):
    if value is None:
        raise ArgumentNullException(name)
    if not isinstance(value, CultureInfo):
        raise TypeError("%s must be a CultureInfo, not %s" % (name, type(value).__name__))
    return value


class _ThreadType(type):
    @property
    def CurrentThread(cls):
        thread = getattr(_current, "thread", None)
        if thread is None:
            thread = _current.thread = cls(_create=True)
        return thread


class Thread(metaclass=_ThreadType):
    """A managed thread; only Thread.CurrentThread hands them out."""

    def __init__(self, _create=False):
        if not _create:
            raise NotImplementedError("use Thread.CurrentThread")
        self._id = next(_ids)
        self._culture = CultureInfo(DEFAULT_CULTURE)
        self._ui_culture = CultureInfo(DEFAULT_CULTURE)

    @property
    def ManagedThreadId(self):
        return self._id

    @property
    def CurrentCulture(self):
        return self._culture

    @CurrentCulture.setter
    def CurrentCulture(self, value):
        self._culture = _culture(value, "value")

    @property
    def CurrentUICulture(self):
        return self._ui_culture

    @CurrentUICulture.setter
    def CurrentUICulture(self, value):
        self._ui_culture = _culture(value, "value")

    def __repr__(self):
        return "<Thread %d culture=%s ui=%s>" % (self._id, self._culture, self._ui_culture)
