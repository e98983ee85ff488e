"""What the benchmarks work on: a stand-in installation whose settings hold
10,000 families, and a directory of 50,000 entries."""
import json
import os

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


def settings_document(installation, families=FAMILIES):
    """The installation's default settings with filler families around them."""
    product = default_settings(installation)["Families"]
    filler = [_family(i) for i in range(families - len(product))]
    # The product's own families sit spread through the list, not at its ends.
    step = len(filler) // (len(product) + 1)
    for k, family in enumerate(product):
        filler.insert((k + 1) * step + k, family)
    return {"Families": filler}


def installation(root):
    """A complete stand-in installation under root with the big settings file."""
    inst = make_installation(os.path.join(root, "trelvox"))
    return make_installation(os.path.join(root, "trelvox"), settings=settings_document(inst))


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
