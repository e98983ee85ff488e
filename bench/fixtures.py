"""What the benchmarks work on: a stand-in installation whose settings hold
10,000 families, a directory of 50,000 entries, and a solver that is done
at once."""
import json
import os
import shutil
import subprocess

from trelvox_standin.installation import default_settings, make_installation

FAMILIES = 10_000
ENTRIES = 50_000


def _family(i):
    # Shaped like the product's own families: a few sub-families, each with
    # a few settings, and a "PATH" sub-family that no solver lookup wants.
    return {"Name": "FAMILY %05d" % i, "SubFamilies": [
        {"Name": "GENERAL", "Settings": [
            {"Name": "OPTION %d" % k, "Value": str(i * 7 + k)} for k in range(3)]},
        {"Name": "PATH", "Settings": [{"Name": "SOLVER PATH", "Value": ""}]},
    ]}


def settings_document(installation, families=FAMILIES, pipestress=None):
    """The installation's default settings with filler families around them,
    and the PIPESTRESS solver path set to `pipestress` when given."""
    product = default_settings(installation)["Families"]
    if pipestress:
        for family in product:
            if family["Name"] == "PIPESTRESS":
                family["SubFamilies"][0]["Settings"][0]["Value"] = pipestress
    filler = [_family(i) for i in range(families - len(product))]
    # The product's own families sit spread through the list, not at its ends.
    step = len(filler) // (len(product) + 1)
    for k, family in enumerate(product):
        filler.insert((k + 1) * step + k, family)
    return {"Families": filler}


def installation(root, pipestress=None):
    """A complete stand-in installation under root with the big settings file."""
    inst = make_installation(os.path.join(root, "trelvox"))
    return make_installation(os.path.join(root, "trelvox"),
                             settings=settings_document(inst, pipestress=pipestress))


def quick_solver(root):
    """The solver program of bench/solver, built under root as "pipestress"
    (the results file carries the program's name)."""
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "solver", "quick_solver.c")
    target = os.path.join(root, "quick", "pipestress")
    os.makedirs(os.path.dirname(target))
    compiler = os.environ.get("CC") or shutil.which("cc") or shutil.which("gcc")
    subprocess.check_call([compiler, "-O2", "-o", target, source])
    return target


def model_files(root, core):
    """A saved piping model with its .fre file and a .thf file beside it."""
    directory = os.path.join(root, "model")
    os.makedirs(directory)
    path = os.path.join(directory, "pump.tovix")
    core.saveTovix(core.createPipingTovix(), path)
    with open(os.path.join(directory, "loads.thf"), "w") as f:
        f.write("thermal history\n")
    return path


def read_settings(inst):
    """The settings document parsed as set-up parses it."""
    with open(str(inst.settings_file), "r", encoding="utf-8") as f:
        return json.load(f)


def listing_directory(root, entries=ENTRIES):
    """A directory of `entries` empty files named PartNNNNN.Dat.

    Returns (directory, ext_matching_only_the_last_listed_name): the second
    is the lower-cased tail of the name that os.listdir returns last, which
    no other name ends with, so a search for it walks the whole listing and
    finds its match at the very end.
    """
    directory = os.path.join(root, "listing")
    os.makedirs(directory)
    for i in range(entries):
        with open(os.path.join(directory, "Part%05d.Dat" % i), "wb"):
            pass
    last = os.listdir(directory)[-1].lower()
    return directory, last[len("part"):]
