"""System: the base of the .NET exception hierarchy, enumerations and Tuple.

pythonnet surfaces .NET exceptions as Python exceptions whose classes mirror
the .NET ones, so `except System.Exception` and `except Exception` both
catch them. `Message` holds the .NET message; str() shows it followed by
the .NET stack trace, as the real bridge does: compare `Message`, or the
first line of str(), never the whole text.
"""

import builtins
import os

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
    "Enum",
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

    @property
    def StackTrace(self):
        """Where it was thrown, innermost first, as Mono writes it; None
        before it is thrown. Only frames of the stand-in's suite count."""
        frames = []
        traceback = self.__traceback__
        while traceback is not None:
            code = traceback.tb_frame.f_code
            if code.co_filename.startswith(_IMPLEMENTATION):
                place = os.path.relpath(code.co_filename, _IMPLEMENTATION)
                frames.append("  at %s.%s () [0x00000] in <%s>:%d " % (
                    os.path.splitext(place)[0].replace(os.sep, "."), code.co_name,
                    os.path.basename(code.co_filename), traceback.tb_lineno))
            traceback = traceback.tb_next
        if self.__traceback__ is None:
            return None
        return "\n".join(reversed(frames))

    def __str__(self):
        trace = self.StackTrace
        return self.Message if not trace else self.Message + "\n" + trace


class SystemException(Exception):
    default_message = "System error."


class ArgumentException(SystemException):
    """Its Message names the parameter on a line of its own, as the .NET
    Framework and Mono write it."""

    default_message = "Value does not fall within the expected range."

    def __init__(self, message=None, paramName=None, innerException=None):
        super().__init__(message, innerException)
        self.ParamName = paramName
        if paramName:
            self.Message += "\nParameter name: " + paramName


class ArgumentNullException(ArgumentException):
    default_message = "Value cannot be null."

    def __init__(self, paramName=None, message=None):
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


def no_matching_method(method, *args):
    """The bridge's error when no overload of `method` takes these arguments:
    it converts no Python value to an enumeration, and no int to a bool."""
    return TypeError("No method matches given arguments for %s: (%s)" % (
        method, ", ".join(repr(type(arg)) for arg in args)))


# The stand-in's implementation files: the .NET frames of a stack trace.
_IMPLEMENTATION = os.path.dirname(os.path.dirname(os.path.abspath(__file__))) + os.sep


class _Member:
    """An enumeration member as a class attribute: each read makes a new object."""

    def __init__(self, value):
        self.value = value

    def __set_name__(self, owner, name):
        owner._names = dict(getattr(owner, "_names", {}), **{name: self.value})

    def __get__(self, instance, owner):
        return owner(self.value)


class Enum:
    """System.Enum as the bridge shows an enumeration: its members are read
    as class attributes, and each read gives a new object, so members compare
    with == (by type and value), never with `is`. str() is the member's
    name, int() its value; a member is not equal to its integer.

        class Color(Enum):
            Red = Enum.member(0)
    """

    __slots__ = ("_value",)
    _names = {}
    member = _Member

    def __init__(self, value):
        if value not in self._names.values():
            raise ValueError("%r is no value of %s" % (value, type(self).__name__))
        self._value = value

    @classmethod
    def Parse(cls, name):
        """The member called `name` (System.Enum.Parse); ArgumentException if none."""
        if name not in cls._names:
            raise ArgumentException(
                "Requested value '%s' was not found." % (name,), "value")
        return cls(cls._names[name])

    def __eq__(self, other):
        if type(other) is not type(self):
            return NotImplemented
        return self._value == other._value

    def __ne__(self, other):
        equal = self.__eq__(other)
        return equal if equal is NotImplemented else not equal

    def __hash__(self):
        return hash((type(self).__name__, self._value))

    def __int__(self):
        return self._value

    def __str__(self):
        for name, value in self._names.items():
            if value == self._value:
                return name
        return str(self._value)

    def __repr__(self):
        return "<%s.%s: %d>" % (type(self).__name__, self, self._value)
