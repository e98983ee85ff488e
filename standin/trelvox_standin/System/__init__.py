"""System: the base of the .NET exception hierarchy.

pythonnet surfaces .NET exceptions as Python exceptions whose classes mirror
the .NET ones, so `except System.Exception` and `except Exception` both
catch them. `Message` holds the .NET message; str() shows it too.
"""

import builtins

__all__ = [
    "Exception",
    "SystemException",
    "ArgumentException",
    "ArgumentNullException",
    "InvalidOperationException",
    "ObjectDisposedException",
    "NotSupportedException",
    "FormatException",
    "BadImageFormatException",
    "Tuple",
]


class Exception(builtins.Exception):
    """System.Exception."""

    default_message = "Exception of type 'System.Exception' was thrown."

    def __init__(self, message=None, innerException=None):
        if message is None:
            message = self.default_message
        super().__init__(message)
        self.Message = message
        self.InnerException = innerException


class SystemException(Exception):
    default_message = "System error."


class ArgumentException(SystemException):
    default_message = "Value does not fall within the expected range."

    def __init__(self, message=None, paramName=None, innerException=None):
        super().__init__(message, innerException)
        self.ParamName = paramName


class ArgumentNullException(ArgumentException):
    default_message = "Value cannot be null."

    def __init__(self, paramName=None, message=None):
        if message is None:
            message = self.default_message
            if paramName:
                message += " (Parameter '%s')" % paramName
        super().__init__(message, paramName)


class InvalidOperationException(SystemException):
    default_message = "Operation is not valid due to the current state of the object."


class ObjectDisposedException(InvalidOperationException):
    default_message = "Cannot access a disposed object."

    def __init__(self, objectName=None, message=None):
        super().__init__(message)
        self.ObjectName = objectName


class NotSupportedException(SystemException):
    default_message = "Specified method is not supported."


class FormatException(SystemException):
    default_message = "One of the identified items was in an invalid format."


class BadImageFormatException(SystemException):
    default_message = "Format of the executable (.exe) or library (.dll) is invalid."

    def __init__(self, message=None, fileName=None):
        super().__init__(message)
        self.FileName = fileName


class Tuple:
    """System.Tuple<T1, T2>: a read-only pair with Item1 and Item2.

    Like the real one it compares by value and is not iterable: callers
    read the two items by name.
    """

    __slots__ = ("_items",)

    def __init__(self, item1, item2):
        self._items = (item1, item2)

    @property
    def Item1(self):
        return self._items[0]

    @property
    def Item2(self):
        return self._items[1]

    def __eq__(self, other):
        if not isinstance(other, Tuple):
            return NotImplemented
        return self._items == other._items

    def __hash__(self):
        return hash(self._items)

    def __str__(self):
        return "(%s, %s)" % tuple("" if item is None else item for item in self._items)

    def __repr__(self):
        return "Tuple(%r, %r)" % self._items
