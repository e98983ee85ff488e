"""python -m trelvox_computer.batch: solve many models, with progress.

Exit status: 0 when every model was solved, 1 when any was not (also after
Ctrl-C, which stops the batch and still writes the summary of what
finished), 2 for a usage error.
"""
import argparse
import contextlib
import json
import math
import os
import sys

from trelvox_computer.batch import SOLVERS, solve_each


def positive(kind):
    def parse(text):
        try:
            value = kind(text)
        except ValueError:
            value = 0
        if not 0 < value < math.inf:
            raise argparse.ArgumentTypeError("expected a positive number, got %r" % text)
        return value
    return parse


def parser():
    p = argparse.ArgumentParser(
        prog="python -m trelvox_computer.batch",
        description="Solve many models in worker processes, with progress, a closing table "
                    "and a JSON summary.")
    p.add_argument("--installation", required=True, metavar="DIR",
                   help="the suite's installation directory")
    p.add_argument("--solver", required=True, choices=SOLVERS)
    p.add_argument("--settings", metavar="FILE", help="the product settings file")
    p.add_argument("--data-sources", metavar="FILE", help="the data-sources settings file")
    p.add_argument("--jobs", type=positive(int), metavar="N",
                   help="models solved at once (default: the number of CPUs)")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--sandbox", dest="sandbox", action="store_true", default=True,
                       help="solve each model in a temporary copy of its files (default)")
    where.add_argument("--in-place", dest="sandbox", action="store_false",
                       help="solve each model in its own directory")
    p.add_argument("--timeout", type=positive(float), metavar="SECONDS",
                   help="end a model's worker after this long")
    p.add_argument("--summary", metavar="FILE", help="write the records to FILE as JSON")
    p.add_argument("models", nargs="+", metavar="MODEL")
    return p


class PlainProgress:
    """One line per finished model, for logs and pipes."""

    def __init__(self, total):
        self.total = total
        self.done = 0

    def update(self, record):
        self.done += 1
        print("[%d/%d] %-11s %s (%.2f s)%s" % (
            self.done, self.total, record.status, record.model, record.seconds,
            ": " + record.message if record.message else ""), flush=True)

    def close(self):
        pass


class BarProgress:
    """A progress bar on the terminal; models that were not solved are named above it."""

    def __init__(self, total):
        import tqdm  # type: ignore[import-untyped]  # tqdm ships no types
        self.bar = tqdm.tqdm(total=total, unit="model", desc="solving", file=sys.stderr)
        self.unsolved = 0

    def update(self, record):
        if not record.solved:
            self.unsolved += 1
            self.bar.write("%s: %s%s" % (record.model, record.status,
                                         ": " + record.message if record.message else ""),
                           file=sys.stderr)
            self.bar.set_postfix(not_solved=self.unsolved)
        self.bar.update()

    def close(self):
        self.bar.close()


def table(records):
    """The closing table: one row per finished model."""
    rows = [("Model", "Status", "Seconds", "Message")]
    rows += [(r.model, r.status, "%.2f" % r.seconds, r.message) for r in records]
    widths = [max(len(row[i]) for row in rows) for i in range(3)]
    lines = []
    for n, row in enumerate(rows):
        lines.append("  ".join(cell.ljust(width) if i != 2 else cell.rjust(width)
                               for i, (cell, width) in enumerate(zip(row, widths)))
                     + "  " + row[3])
        if n == 0:
            lines.append("  ".join("-" * width for width in widths) + "  " + "-" * 7)
    return "\n".join(line.rstrip() for line in lines)


def main(argv=None):
    p = parser()
    args = p.parse_args(argv)
    if not os.path.isdir(args.installation):
        p.error("--installation: not a directory: %s" % args.installation)
    for option, path in (("--settings", args.settings), ("--data-sources", args.data_sources)):
        if path is not None and not os.path.isfile(path):
            p.error("%s: no such file: %s" % (option, path))

    total = len(args.models)
    progress = (BarProgress if sys.stderr.isatty() else PlainProgress)(total)
    records = [None] * total
    interrupted = False
    try:
        with contextlib.closing(solve_each(
                args.models, installation=args.installation, solver=args.solver,
                sandbox=args.sandbox, jobs=args.jobs, settings=args.settings,
                data_sources=args.data_sources, timeout=args.timeout)) as results:
            for index, record in results:
                records[index] = record
                progress.update(record)
    except KeyboardInterrupt:
        interrupted = True
    finally:
        progress.close()

    finished = [r for r in records if r is not None]
    solved = sum(r.solved for r in finished)
    print()
    print(table(finished))
    print()
    if interrupted:
        print("Interrupted: %d of %d models finished." % (len(finished), total))
    print("%d of %d models solved." % (solved, total))
    if args.summary:
        with open(args.summary, "w", encoding="utf-8") as f:
            json.dump([r.to_json() for r in finished], f, indent=2, default=repr)
            f.write("\n")
    return 0 if solved == total else 1


if __name__ == "__main__":
    sys.exit(main())
