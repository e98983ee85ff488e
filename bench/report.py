"""Print the results of bench/run.py for several interpreters as one table.

    python bench/report.py RESULTS.json... [--markdown FILE]

Times are medians over rounds of the time per call, loop included.  "Floor"
is what the row is measured against: the empty C function, for the
find_first_file rows the directory listing alone (which both the module and
plain Python must make first), for solve the start of the solver process
alone; a solve's own share is its time less that of its own solver
process, solve by solve.  "x floor" and "x Python" divide the module's
median by the floor's and by the plain-Python equivalent's, "x Cython" by
that of the same plain Python compiled by Cython, all measured side by
side in one process.  The last line of each interpreter gives the geometric
mean of "x Cython" over the benchmarks that have it.
A ratio target missed by the medians but met by the quartiles (the module's
first against the other's third) is marked "within noise".
"""
import json
import math
import sys

MB = 1024 * 1024

# Targets by benchmark: (compared with, limit, interpreters).
CALL = [("floor", 2.0, ("PyPy", "CPython")), ("python", 0.5, ("CPython",))]
LOGIC = [("python", 0.5, ("CPython",)), ("python", 1.0, ("PyPy",))]
# On PyPy: settings are read once per set-up, so no slower than Cython is
# enough (the JIT-compiled plain walk is not the measure); a folder search
# is what users wait for.
SETTINGS = [("python", 0.5, ("CPython",)), ("cython", 1.0, ("PyPy",))]
LISTING = LOGIC + [("cython", 0.5, ("PyPy",))]
TARGETS = {
    "guard error path": CALL,
    "load_dll of a loaded name": CALL,
    "FindSolverPaths, 10,000 families": SETTINGS,
    "find_first_file, 50,000 entries, no match": LISTING,
    "find_first_file, 50,000 entries, match last": LISTING,
}
CYTHON_GEOMEAN_LIMIT = {"PyPy": 0.7}
# Later CPython releases are to be no slower against Cython than this one.
CPYTHON_BASELINE = "3.11"
AGAINST = {"python": "Python", "cython": "Cython", "floor": "floor"}
FLOORS = {"floor": "", "listing": " (os.listdir)", "process start": " (process)"}
SOLVE_OWN_LIMIT_NS = 1_000_000
IMPORT_LIMIT = 2 * MB


def duration(ns):
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def verdict(value, best_case, limit):
    if value <= limit:
        return "met"
    return "**missed** (within noise)" if best_case <= limit else "**missed**"


def label(result):
    """PyPy, or CPython with its release: "CPython 3.12"."""
    impl = result["implementation"]
    if impl == "PyPy":
        return impl
    return "%s %s" % (impl, ".".join(result["interpreter"].split()[1].split(".")[:2]))


def cython_ratios(result):
    """The module's median over the Cython-compiled equivalent's, by benchmark."""
    return {g["name"]: g["variants"]["module"]["median_ns"] / g["variants"]["cython"]["median_ns"]
            for g in result["groups"] if "cython" in g["variants"]}


def geometric_mean(values):
    return math.prod(values) ** (1 / len(values))


def rows(result):
    impl = result["implementation"]
    name = label(result)
    for group in result["groups"]:
        variants = group["variants"]
        module = variants["module"]
        floor_label = next((label for label in FLOORS if label in variants), None)
        floor = variants.get(floor_label)
        python = variants.get("python")
        cells = [group["name"], name, duration(module["median_ns"])]
        cells.append(duration(floor["median_ns"]) + FLOORS[floor_label] if floor else "—")
        cells.append("%.2f×" % (module["median_ns"] / floor["median_ns"])
                     if floor and floor_label != "process start" else "—")
        cells.append(duration(python["median_ns"]) if python else "—")
        cells.append("%.2f×" % (module["median_ns"] / python["median_ns"]) if python else "—")
        cython = variants.get("cython")
        cells.append(duration(cython["median_ns"]) if cython else "—")
        cells.append("%.2f×" % (module["median_ns"] / cython["median_ns"]) if cython else "—")
        cells.append("%s–%s" % (duration(module["q1_ns"]), duration(module["q3_ns"])))
        texts = []
        if "own" in variants:
            own = variants["own"]
            texts.append("own %s (IQR %s–%s) < 1 ms: %s" % (
                duration(own["median_ns"]), duration(own["q1_ns"]), duration(own["q3_ns"]),
                verdict(own["median_ns"], own["q1_ns"], SOLVE_OWN_LIMIT_NS)))
            if "bare thread" in variants:
                texts.append("a bare thread started and joined: %s"
                             % duration(variants["bare thread"]["median_ns"]))
        for against, limit, where in TARGETS.get(group["name"], ()):
            other = variants.get(against)
            if impl not in where or other is None:
                continue
            texts.append("≤ %g× %s: %s" % (
                limit, AGAINST[against],
                verdict(module["median_ns"] / other["median_ns"],
                        module["q1_ns"] / other["q3_ns"], limit)))
        cells.append("; ".join(texts))
        yield cells
    memory = result["memory"]
    own = memory["module_own"]
    yield ["import: resident memory added", name, "%.2f MB" % (own / MB),
           "%.2f MB (an empty extension)" % (memory["first_extension"] / MB), "—",
           "—", "—", "—", "—", "%.1f MB before, for its imports" % (memory["module_imports"] / MB),
           "< 2 MB: %s" % ("met" if own < IMPORT_LIMIT else "**missed**")]
    ratios = list(cython_ratios(result).values())
    if ratios:
        mean = geometric_mean(ratios)
        limit = CYTHON_GEOMEAN_LIMIT.get(impl)
        target = "≤ %g×: %s" % (limit, "met" if mean <= limit else "**missed**") if limit else ""
        yield ["geometric mean against Cython (%d benchmarks)" % len(ratios), name,
               "—", "—", "—", "—", "—", "—", "%.2f×" % mean, "—", target]


HEADER = ["Benchmark", "Interpreter", "Module", "Floor", "× floor", "Plain Python",
          "× Python", "Cython", "× Cython", "Module IQR", "Targets"]


def table(results):
    lines = ["| " + " | ".join(HEADER) + " |", "|" + "---|" * len(HEADER)]
    by_name = {}
    for result in results:
        for cells in rows(result):
            by_name.setdefault(cells[0], []).append(cells)
    for group in by_name.values():  # the interpreters' rows of one benchmark together
        for cells in group:
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def by_release(results):
    """The CPython releases side by side against Cython: each one's ratio,
    and whether a release after the baseline is no slower than it (its
    geometric mean of the ratios no higher than the baseline's)."""
    cpythons = [r for r in results if r["implementation"] == "CPython"]
    baseline = next((r for r in cpythons if label(r) == "CPython " + CPYTHON_BASELINE), None)
    if len(cpythons) < 2 or baseline is None:
        return ""
    names = list(cython_ratios(baseline))
    header = ["Against Cython"] + [label(r) for r in cpythons]
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    for name in names:
        lines.append("| " + " | ".join([name] + ["%.2f×" % cython_ratios(r).get(name, math.nan)
                                                   for r in cpythons]) + " |")
    base = geometric_mean(cython_ratios(baseline).values())
    means = [geometric_mean(cython_ratios(r).values()) for r in cpythons]
    lines.append("| " + " | ".join(["geometric mean"] + ["%.2f×" % m for m in means]) + " |")
    verdicts = []
    for result, mean in zip(cpythons, means):
        if release(result) > release(baseline):
            verdicts.append("%s %s" % (label(result), "no slower than %s: met" % label(baseline)
                                       if mean <= base else "slower than %s: **missed**" % label(baseline)))
    return "\n".join(lines + (["", "; ".join(verdicts) + "."] if verdicts else []))


def release(result):
    return tuple(int(part) for part in label(result).split()[1].split("."))


def main(argv):
    markdown = None
    if "--markdown" in argv:
        i = argv.index("--markdown")
        markdown = argv[i + 1]
        argv = argv[:i] + argv[i + 2:]
    results = []
    for path in argv:
        with open(path) as f:
            results.append(json.load(f))
    parts = ["Interpreters: " + ", ".join(r["interpreter"] for r in results), "", table(results)]
    releases = by_release(results)
    if releases:
        parts += ["", releases]
    text = "\n".join(parts)
    print(text)
    if markdown:
        with open(markdown, "w") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
