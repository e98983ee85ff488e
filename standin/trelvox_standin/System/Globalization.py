"""System.Globalization."""

from . import ArgumentNullException

__all__ = ["CultureInfo"]


class CultureInfo:
    """A culture known by its name; cultures with the same name are equal."""

    __slots__ = ("_name",)

    def __init__(self, name):
        if name is None:
            raise ArgumentNullException("name")
        if not isinstance(name, str):
            raise TypeError("culture name must be a string, not %s" % type(name).__name__)
        self._name = name

    @property
    def Name(self):
        return self._name

    def __eq__(self, other):
        if isinstance(other, CultureInfo):
            return self._name == other._name
        return NotImplemented

    def __hash__(self):
        return hash(self._name)

    def __repr__(self):
        return "CultureInfo(%r)" % self._name

    def __str__(self):
        return self._name

    def ToString(self):
        return self._name


CultureInfo.InvariantCulture = CultureInfo("")
