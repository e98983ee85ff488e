"""Print the results of bench/run.py for several interpreters as one table.

    python bench/report.py RESULTS.json... [--markdown FILE]

Times are medians of the time per call (loop included); "x floor" and
"x Python" divide the module's time by the floor's and by the plain-Python
equivalent's, measured in the same process.  Each row states its targets
and whether they are met.
"""
import json
import sys

MB = 1024 * 1024

# Targets by group name: (what is compared, limit, interpreters it applies to).
CALL_TARGETS = [("floor", 2.0, ("PyPy", "CPython")), ("python", 0.5, ("CPython",))]
LOGIC_TARGETS = [("python", 0.5, ("CPython",)), ("python", 1.0, ("PyPy",))]
TARGETS = {
    "guard error path": CALL_TARGETS,
    "load_dll of a loaded name": CALL_TARGETS,
    "FindSolverPaths, 10,000 families": LOGIC_TARGETS,
    "find_first_file, 50,000 entries, no match": LOGIC_TARGETS,
    "find_first_file, 50,000 entries, match last": LOGIC_TARGETS,
}
SOLVE_OWN_LIMIT_NS = 1_000_000
IMPORT_LIMIT = 2 * MB


def duration(ns):
    if ns is None:
        return "—"
    if ns >= 1e6:
        return "%.2f ms" % (ns / 1e6)
    if ns >= 1e3:
        return "%.1f µs" % (ns / 1e3)
    return "%.0f ns" % ns


def ratio(value):
    return "—" if value is None else "%.2f×" % value


def verdicts(name, implementation, times):
    """'≤ 2× floor: met' style texts for the targets that apply here."""
    out = []
    for against, limit, where in TARGETS.get(name, ()):
        if implementation not in where or times.get(against) is None:
            continue
        value = times["module"] / times[against]
        word = "floor" if against == "floor" else "Python"
        out.append("≤ %g× %s: %s" % (limit, word, "met" if value <= limit else "**missed**"))
    return out


def rows(result):
    impl = result["implementation"]
    for group in result["groups"]:
        if "pending" in group:
            yield [group["name"], impl, "pending: " + group["pending"]] + [""] * 6
            continue
        times = {label: v["median_ns"] for label, v in group["variants"].items()}
        module = times.get("module")
        cells = [group["name"], impl, duration(module)]
        for against in ("floor", "python"):
            other = times.get(against)
            cells += [duration(other), ratio(module / other if other else None)]
        if "process start" in times:  # solve: the module's own share
            own = module - times["process start"]
            cells[3:5] = [duration(times["process start"]) + " (process)", duration(own) + " own"]
            text = ["own < 1 ms: %s" % ("met" if own < SOLVE_OWN_LIMIT_NS else "**missed**")]
        else:
            text = verdicts(group["name"], impl, times)
        spread = group["variants"]["module"]
        cells.append("%s–%s" % (duration(spread["q1_ns"]), duration(spread["q3_ns"])))
        cells.append("; ".join(text))
        yield cells
    memory = result["memory"]
    own = memory["module_own"]
    yield ["import: resident memory added", impl, "%.2f MB" % (own / MB),
           "%.2f MB" % (memory["first_extension"] / MB) + " (floor)", "",
           "%.1f MB" % (memory["module_imports"] / MB) + " (its imports)", "", "",
           "< 2 MB: %s" % ("met" if own < IMPORT_LIMIT else "**missed**")]


HEADER = ["Benchmark", "Interpreter", "Module", "Floor", "× floor", "Plain Python",
          "× Python", "Module IQR", "Targets"]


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
    text = "\n".join(["Interpreters: " + ", ".join(r["interpreter"] for r in results), "",
                      table(results)])
    print(text)
    if markdown:
        with open(markdown, "w") as f:
            f.write(text + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
