"""System.Collections.Generic: the exceptions our callers can meet."""

from .. import SystemException

__all__ = ["KeyNotFoundException"]


class KeyNotFoundException(SystemException):
    default_message = "The given key was not present in the dictionary."
