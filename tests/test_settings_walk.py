"""FindSolverPaths reads plain documents (dict, list, str) in place, or has
the host walk them, and anything else step by step through the protocols.
Both ways must give the same outcome, with the same steps in the same order:
checked against the walk written in Python, on generated documents and on
documents that change while they are walked."""
import traceback

import pytest
from hypothesis import given, settings, strategies as st

from trelvox_computer import trelvox_core as core


def solver_path(settings, family, setting):
    path = None
    for entry in settings["Families"]:
        if entry["Name"] == family:
            for sub in entry["SubFamilies"]:
                if sub["Name"] == "PATH":
                    for item in sub["Settings"]:
                        if item["Name"] == setting:
                            path = item["Value"]
    return path


def reference(settings):
    aster = solver_path(settings, "ASTER", "WINDOWS SOLVER PATH")
    pipestress = solver_path(settings, "PIPESTRESS", "SOLVER PATH")
    if aster == "":
        aster = None
    if pipestress == "":
        pipestress = None
    return (aster, pipestress)


def outcome(find, document):
    try:
        result = find(document)
    except Exception as e:
        return ("raised", type(e), e.args)
    return ("returned", tuple(map(id, result)), result)


class Marker:
    """A value that is only equal to itself."""


# --- documents built from a recipe, with the container types chosen -------

NAMES = ["ASTER", "PIPESTRESS", "PATH", "WINDOWS SOLVER PATH", "SOLVER PATH", "aster",
         "PATH ", "", "OTHER"]

leaf = st.one_of(st.sampled_from(NAMES), st.none(), st.integers(0, 1), st.builds(Marker))


def entry(child_key, child):
    """Mostly a dict with "Name" and child_key; at times without them, or no dict."""
    fields = st.fixed_dictionaries({}, optional={"Name": leaf, child_key: child, "Other": leaf})
    return st.one_of(fields.map(lambda d: ("dict", list(d.items()))), leaf)


setting = entry("Value", leaf)
subfamily = entry("Settings", st.one_of(st.lists(setting, max_size=3), leaf))
family_ = entry("SubFamilies", st.one_of(st.lists(subfamily, max_size=3), leaf))
document_recipe = st.one_of(
    st.fixed_dictionaries({}, optional={"Families": st.one_of(st.lists(family_, max_size=6),
                                                              leaf)}).map(
        lambda d: ("dict", list(d.items()))),
    leaf)


def build(recipe, types, depth=0):
    """The document; types(depth) gives the (dict, list) types for each level."""
    dict_type, list_type = types(depth)
    if isinstance(recipe, tuple):
        return dict_type((key, build(value, types, depth + 1)) for key, value in recipe[1])
    if isinstance(recipe, list):
        return list_type(build(value, types, depth + 1) for value in recipe)
    return recipe


class Mapping(dict):
    pass


class Sequence(list):
    pass


def plain(depth):
    return dict, list


def subclassed(depth):
    return Mapping, Sequence


def without_ids(outcome):
    return outcome if outcome[0] == "raised" else outcome[::2]


@settings(max_examples=300, deadline=None)
@given(document_recipe)
def test_plain_and_protocol_walks_agree(recipe):
    document = build(recipe, plain)
    expected = outcome(reference, document)
    assert outcome(core.FindSolverPaths, document) == expected
    # The same document made of subclasses goes through the protocols.
    other = build(recipe, subclassed)
    assert outcome(core.FindSolverPaths, other) == outcome(reference, other)
    assert without_ids(outcome(core.FindSolverPaths, other)) == without_ids(expected)


def recording(steps, logged_at):
    """Types that log each lookup and iteration, at the depths logged_at picks."""
    class Logged(dict):
        def __getitem__(self, key):
            steps.append(("get", id(self), key))
            return super().__getitem__(key)

    class LoggedList(list):
        def __iter__(self):
            steps.append(("iter", id(self)))
            return super().__iter__()

    return lambda depth: (Logged, LoggedList) if logged_at(depth) else (dict, list)


@pytest.mark.parametrize("logged_at", [lambda d: True, lambda d: d % 2 == 0, lambda d: d % 2 == 1,
                                       lambda d: d > 0],
                         ids=["everywhere", "even depths", "odd depths", "below the top"])
@settings(max_examples=100, deadline=None)
@given(recipe=document_recipe)
def test_steps_in_the_same_order(recipe, logged_at):
    steps = []
    document = build(recipe, recording(steps, logged_at))
    got = outcome(core.FindSolverPaths, document)
    ours = list(steps)
    steps.clear()
    assert outcome(reference, document) == got
    assert steps == ours


# --- documents that change, or answer oddly, while they are walked -------

def family(name, value, setting="WINDOWS SOLVER PATH"):
    return {"Name": name, "SubFamilies": [
        {"Name": "PATH", "Settings": [{"Name": setting, "Value": value}]}]}


class Growing(dict):
    """A family that appends an ASTER family to the list when its name is read."""

    def __init__(self, families, *args):
        super().__init__(*args)
        self.families = families

    def __getitem__(self, key):
        if key == "Name" and len(self.families) < 4:
            self.families.append(family("ASTER", "appended"))
        return super().__getitem__(key)


class Shrinking(str):
    """A name that removes the first family from the list when compared."""

    families = None

    def __eq__(self, other):
        if self.families:
            del self.families[0]
        return str.__eq__(self, other)

    __hash__ = str.__hash__


class Never(str):
    def __eq__(self, other):
        return False

    __hash__ = str.__hash__


class Always:
    def __eq__(self, other):
        return True


class Defaults(dict):
    def __missing__(self, key):
        return [] if key in ("SubFamilies", "Settings") else "from __missing__"


def growing():
    families = []
    families.append(Growing(families, {"Name": "OTHER"}))
    return {"Families": families}


def shrinking():
    families = [family(Shrinking("X"), "a"), family("ASTER", "b"), family("ASTER", "c")]
    Shrinking.families = families
    return {"Families": families}


AWKWARD = [
    ("the list grows while walked", growing),
    ("the list shrinks while walked", shrinking),
    ("a str subclass that equals nothing", lambda: {"Families": [family(Never("ASTER"), "v")]}),
    ("a name equal to anything", lambda: {"Families": [family(Always(), "v")]}),
    ("non-str names", lambda: {"Families": [family(1, "v"), family(None, "w"),
                                            family(b"ASTER", "x")]}),
    ("duplicates, the last wins", lambda: {"Families": [
        family("ASTER", "a1"), family("PIPESTRESS", "p1", "SOLVER PATH"), family("ASTER", "a2"),
        family("PIPESTRESS", "p2", "SOLVER PATH"), family("ASTER", "")]}),
    ("a dict subclass with __missing__", lambda: {"Families": [Defaults(Name="ASTER")]}),
    ("__missing__ at the top", lambda: Defaults()),
    ("non-ASCII names", lambda: {"Families": [family("ASTÉR", "x"), family("ASTER", "ü€\U0001d11e")]}),
    ("a key that is no str", lambda: {"Families": [{**family("ASTER", "v"), 2.5: None},
                                                   {1: "one", **family("ASTER", "w")}]}),
    ("a str subclass key", lambda: {"Families": [{type("Key", (str,), {})("Name"): "ASTER",
                                                  "SubFamilies": []}]}),
]


class Colliding:
    """A key whose hash is that of "Name": every lookup of "Name" in its
    dict compares it, and the comparisons are counted."""

    compared = 0

    def __hash__(self):
        return hash("Name")

    def __eq__(self, other):
        Colliding.compared += 1
        return False


def test_a_key_that_collides_with_name_is_compared_as_often():
    def document():
        return {"Families": [{Colliding(): 0, **family("ASTER", "v")}, family("OTHER", "w")]}
    Colliding.compared = 0
    expected = outcome(reference, document())
    by_reference = Colliding.compared
    Colliding.compared = 0
    assert outcome(core.FindSolverPaths, document()) == expected
    assert Colliding.compared == by_reference > 0


@pytest.mark.parametrize("make", [c[1] for c in AWKWARD], ids=[c[0] for c in AWKWARD])
def test_documents_that_answer_oddly(make):
    expected = outcome(reference, make())
    assert outcome(core.FindSolverPaths, make()) == expected


@pytest.mark.parametrize("document, error", [
    ({"Families": [{"Name": "ASTER"}]}, KeyError),
    ({"Families": None}, TypeError),
    ({"Families": [{"Name": "ASTER", "SubFamilies": [7]}]}, TypeError),
])
def test_errors_carry_no_frames_of_the_module(document, error):
    with pytest.raises(error) as info:
        core.FindSolverPaths(document)
    frames = traceback.extract_tb(info.value.__traceback__)
    assert [f.name for f in frames] == ["test_errors_carry_no_frames_of_the_module"]
