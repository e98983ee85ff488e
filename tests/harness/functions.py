"""The module's public functions as the module itself describes them, and
what each documents as its result."""
import re

_SIGNATURE = re.compile(r"^(\w+)\(([\w, ]*)\)$")

# What a call that returns normally may give back; a name missing here may
# return anything (a suite object, or what a suite object returned).
RESULTS = {
    "setup_trelvox_computer": (bool,),
    "load_dll": (type(None),),
    "load_dll_c": (type(None),),
    "FindSolverPaths": ("pair",),
    "FindDataProjectPaths": ("pair",),
    "saveTovix": (type(None),),
    "getTovix": (str, bytes),
    "disposeSolution": (type(None),),
    "_PipeStressSolve": (type(None),),
    "_AsterSolve": (type(None),),
    "find_first_file": (str, bytes),
    "copyDirectoryToTemp": (str,),
    "findNameSpaceAndAssembly": ("pair",),
    "writeFreFile": (type(None),),
    "executeCommand": (type(None),),
    "addProjectFolder": (str, bytes),
    "removeProjectFolder": (type(None),),
    "addProject": (str, bytes),
    "addPipingProject": (str, bytes),
    "addStructureProject": (str, bytes),
    "removeProject": (type(None),),
    "removeStudy": (type(None),),
    "duplicateStudy": (type(None),),
}


def public_functions(module):
    """{name: (function, parameter names)} for every function of the module
    itself, in module order; the parameters come from the signature line
    that starts each docstring."""
    found = {}
    for name, value in vars(module).items():
        if (not callable(value) or isinstance(value, type)
                or getattr(value, "__module__", None) != module.__name__):
            continue
        doc = getattr(value, "__doc__", None) or ""
        match = _SIGNATURE.match(doc.split("\n", 1)[0])
        assert match and match.group(1) == name, "%s: no signature line in %r" % (name, doc)
        params = [p.strip() for p in match.group(2).split(",") if p.strip()]
        found[name] = (value, params)
    return found


def documented_result(name, result):
    """True when `result` is of a kind the function documents."""
    kinds = RESULTS.get(name)
    if kinds is None:
        return True
    if "pair" in kinds:
        return type(result) is tuple and len(result) == 2
    return isinstance(result, kinds)
