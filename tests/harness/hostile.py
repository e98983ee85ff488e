"""Hostile values for the module's functions, as hypothesis strategies.

Everything here raises only `Boom` (an Exception) or, on purpose, `Interrupt`
(a KeyboardInterrupt): a function may let either through, and anything else
escaping a call is a fault of the module.  Nothing here touches the disk,
recurses without bound or blocks.
"""
import math
import os
import sys

from hypothesis import strategies as st

BIG = 100_000


class Boom(Exception):
    """What hostile objects raise."""


class Interrupt(KeyboardInterrupt):
    """A non-Exception raised on purpose: it must pass through untouched."""


def _boom(*args, **kwargs):
    raise Boom("hostile")


def _interrupt(*args, **kwargs):
    raise Interrupt()


class RaisingEq:
    __eq__ = __ne__ = _boom
    __hash__ = object.__hash__


class RaisingBool:
    __bool__ = __len__ = _boom


class RaisingStr:
    __str__ = __repr__ = __format__ = _boom


class RaisingFspath(os.PathLike):
    __fspath__ = _boom


class RaisingGetattr:
    __getattr__ = _boom


class RaisingEverything(os.PathLike):
    """Every protocol and every attribute access raises."""
    __eq__ = __ne__ = __lt__ = __gt__ = __bool__ = __len__ = __str__ = __repr__ = _boom
    __fspath__ = __iter__ = __getitem__ = __contains__ = __call__ = __index__ = _boom
    __int__ = __float__ = __format__ = __setattr__ = __delattr__ = __getattr__ = _boom
    __hash__ = _boom
    __getattribute__ = _boom


class Interrupting(os.PathLike):
    __eq__ = __ne__ = __bool__ = __str__ = __fspath__ = __getattr__ = _interrupt
    __hash__ = object.__hash__


class EqNotBool:
    """== and != answer an object whose truth value raises."""

    def __eq__(self, other):
        return RaisingBool()

    __ne__ = __eq__
    __hash__ = object.__hash__


class EqAlways:
    """Equal (or unequal) to everything, None included."""

    def __init__(self, answer):
        self.answer = answer

    def __eq__(self, other):
        return self.answer

    def __ne__(self, other):
        return not self.answer

    __hash__ = object.__hash__


class PathLike(os.PathLike):
    """__fspath__ answers whatever it was given (a str, bytes, an int...)."""

    def __init__(self, value):
        self.value = value

    def __fspath__(self):
        return self.value


class HostileStr(str):
    __eq__ = __ne__ = __hash__ = _boom


class StrRaisingStr(str):
    __str__ = __repr__ = _boom


class HostileBytes(bytes):
    __eq__ = __ne__ = __hash__ = _boom


class RaisingMapping(dict):
    __getitem__ = __iter__ = __contains__ = _boom


class SuiteRaising:
    """A stand-in suite object whose every member raises, read or set."""
    __getattr__ = __setattr__ = __call__ = _boom


class SuiteMembers:
    """A stand-in suite object: any member is a method (and a value) giving
    hostile results drawn when it was made; setting members is allowed."""

    def __init__(self, results):
        object.__setattr__(self, "_results", list(results) or [None])

    def __getattr__(self, name):
        results = self._results
        value = results[hash(name) % len(results)]
        return _Member(value)

    def __call__(self, *args, **kwargs):
        return self._results[len(args) % len(self._results)]


class _Member:
    """Used as a value it is a hostile object; called it returns one."""

    def __init__(self, value):
        self.value = value

    def __call__(self, *args, **kwargs):
        return self.value

    def __getattr__(self, name):
        return getattr(self.value, name)

    def __eq__(self, other):
        return self.value == other

    def __ne__(self, other):
        return self.value != other

    def __bool__(self):
        return bool(self.value)

    def __lt__(self, other):
        return self.value < other

    def __str__(self):
        return str(self.value)

    __hash__ = object.__hash__


class Reentrant:
    """Touching it calls back into the module or rebinds one of its
    globals, a few levels deep at most."""

    depth = 0
    limit = 3
    acted = 0  # how many times any of them acted

    def __init__(self, action):
        self.action = action

    def _act(self, *args):
        if Reentrant.depth >= Reentrant.limit:
            return False
        Reentrant.depth += 1
        Reentrant.acted += 1
        try:
            return self.action()
        finally:
            Reentrant.depth -= 1

    def __eq__(self, other):
        return self._act() is None

    def __ne__(self, other):
        return self._act() is not None

    def __bool__(self):
        return bool(self._act())

    def __str__(self):
        self._act()
        return "reentrant"

    def __fspath__(self):
        self._act()
        return "reentrant"

    __hash__ = object.__hash__


# --- plain values --------------------------------------------------------

def _self_list():
    value = []
    value.append(value)
    return value


TEXTS = [
    "", ".", "..", "/", "\\", "C:\\", "~", "a\0b", "\0", "\ud800", "\udcff", "\udcff.dll",
    "x" * BIG, "\udcff" * BIG, "\u00e9" * BIG, "/".join(["d"] * (BIG // 2)), "\0" * BIG,
    "%s%n%x%S%U%R", "{0}{}", ".tovix", ".thf", ".THF", "thf", ".fre", "Aster", "PipeStress",
    "aster", "Trelvox.SDK.dll", "Trelvox.Quendra.Core.dll", "Trelvox.Quendra.Project.dll",
    "Trelvox.Helper.dll", "Trelvox.PipeStress.lib", "mscorlib", "../..", "../../..",
    "C:\\ProgramData\\Trelvox\\Quendra\\Settings\\Quendra.settings", "conception.fre",
]
BYTES = [b"", b"\xff\xfe", b"a\0b", b"Trelvox.SDK.dll", b"x" * BIG, b"\xff" * 40, b".thf"]
NUMBERS = [0, 1, -1, 2 ** 63, -2 ** 63, 2 ** 200, 1.5, math.nan, math.inf, -0.0, 1j, True, False]
OBJECTS = [
    None, Ellipsis, NotImplemented, object(), type, int, [], [None], {}, (), (None, None),
    (1, 2, 3), set(), frozenset([1]), bytearray(b"abc"), memoryview(b"abc"), range(10),
    _self_list(), {"Families": []}, {"Families": None}, {"Families": [{"Name": RaisingEq()}]},
    {"Families": [{"Name": "ASTER"}]},
    {"Families": [{"Name": "ASTER", "SubFamilies": [{"Name": "PATH", "Settings": [
        {"Name": "WINDOWS SOLVER PATH", "Value": RaisingEverything()}]}]}]},
    {"Families": [{"Name": "PIPESTRESS", "SubFamilies": [{"Name": "PATH", "Settings": [
        {"Name": "SOLVER PATH", "Value": EqNotBool()}]}]}]},
    {"Families": RaisingMapping()}, {"CurrentDatasDirectory": 1}, RaisingMapping(),
    {"CurrentDatasDirectory": RaisingEq(), "CurrentProjectsDirectory": RaisingStr()},
    RaisingEq(), RaisingBool(), RaisingStr(), RaisingFspath(), RaisingGetattr(),
    RaisingEverything(), EqNotBool(), EqAlways(True), EqAlways(False), SuiteRaising(),
    HostileStr("Trelvox.SDK.dll"), HostileStr(""), StrRaisingStr("nowhere.dll"),
    HostileBytes(b"x"), PathLike(None), PathLike(3), PathLike(RaisingStr()),
    PathLike("x" * BIG), PathLike("a\0b"), PathLike(b"\xff\xfe"), PathLike(PathLike("x")),
    lambda *a, **k: None, _boom, len, sys.maxsize,
]


def pick(values):
    """sampled_from without hashing the elements (some raise on hash)."""
    values = list(values)
    return st.integers(0, len(values) - 1).map(values.__getitem__)


def hostile_values(live=(), paths=(), reentrant=None):
    """A strategy for one argument.

    live: objects of the running session (models, commands, solutions);
    paths: names inside the fuzz folder worth aiming at;
    reentrant: a strategy of zero-argument callables for Reentrant objects.
    """
    text = st.text(alphabet=st.characters(exclude_categories=()), max_size=24)
    path_texts = st.sampled_from(list(paths) or ["."])
    leaf = st.one_of(
        st.sampled_from(TEXTS),
        st.sampled_from(BYTES),
        st.sampled_from(NUMBERS),
        pick(OBJECTS),
        text,
        st.binary(max_size=24),
        st.integers(),
        st.floats(),
        path_texts,
        path_texts.map(PathLike),
        path_texts.map(os.fsencode),
        path_texts.map(HostileStr),
        path_texts.map(StrRaisingStr),
        st.builds(lambda c: c * BIG, st.characters(exclude_categories=())),
        st.just(Interrupting()),
    )
    if live:
        leaf = st.one_of(leaf, pick(live))
    if reentrant is not None:
        leaf = st.one_of(leaf, reentrant.map(Reentrant))
    members = st.lists(leaf, min_size=1, max_size=4).map(SuiteMembers)
    containers = st.one_of(
        st.lists(leaf, max_size=3),
        st.tuples(leaf, leaf),
        st.dictionaries(st.sampled_from(["Name", "Value", "Families", "SubFamilies",
                                         "Settings", "CurrentDatasDirectory",
                                         "CurrentProjectsDirectory"]), leaf, max_size=3),
        leaf.map(PathLike),
    )
    return st.one_of(leaf, leaf, leaf, members, containers)
