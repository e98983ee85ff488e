"""python -m trelvox_computer.batch: solve many models, with progress.

Exit status: 0 when every model was solved, 1 when any was not (also after
Ctrl-C, SIGTERM or SIGHUP, which stop the batch and still write the summary
of what finished), 2 for a usage error.
"""
import argparse
import contextlib
import json
import math
import os
import signal
import sys

from trelvox_computer.batch import NOT_RUN, SOLVERS, solving
from trelvox_computer.batch.records import not_run

# What the summary says of a model without a record yet, and at the end of
# an interrupted batch.
UNFINISHED = "Not finished when the summary was written."
INTERRUPTED = "The batch was interrupted before it finished."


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
    p.add_argument("--summary", metavar="FILE",
                   help="write the records to FILE as JSON, after each model")
    p.add_argument("models", nargs="+", metavar="MODEL")
    return p


def check(p, args):
    """Usage errors that the arguments' types cannot tell, before anything runs."""
    if not os.path.isdir(args.installation):
        p.error("--installation: not a directory: %s" % args.installation)
    for option, path in (("--settings", args.settings), ("--data-sources", args.data_sources)):
        if path is not None and not os.path.isfile(path):
            p.error("%s: no such file: %s" % (option, path))
    if args.summary is not None:
        folder = os.path.dirname(os.path.abspath(args.summary))
        if os.path.isdir(args.summary):
            p.error("--summary: is a folder: %s" % args.summary)
        if not os.path.isdir(folder):
            p.error("--summary: no such folder: %s" % folder)
        if not os.access(folder, os.W_OK | os.X_OK):
            p.error("--summary: cannot write in %s" % folder)


class Progress:
    """Shows each record as it comes; output that fails (a closed terminal or
    pipe) stops the showing, not the batch."""

    def update(self, record):
        with contextlib.suppress(OSError):
            self.show(record)

    def close(self):
        pass


class PlainProgress(Progress):
    """One line per finished model, for logs and pipes."""

    def __init__(self, total):
        self.total = total
        self.done = 0

    def show(self, record):
        self.done += 1
        print("[%d/%d] %-11s %s (%.2f s)%s" % (
            self.done, self.total, record.status, record.model, record.seconds,
            ": " + record.message if record.message else ""), flush=True)


class BarProgress(Progress):
    """A progress bar on the terminal; models that were not solved are named above it."""

    def __init__(self, total):
        import tqdm  # type: ignore[import-untyped]  # tqdm ships no types
        self.bar = tqdm.tqdm(total=total, unit="model", desc="solving", file=sys.stderr)
        self.unsolved = 0

    def show(self, record):
        if not record.solved:
            self.unsolved += 1
            self.bar.write("%s: %s%s" % (record.model, record.status,
                                         ": " + record.message if record.message else ""),
                           file=sys.stderr)
            self.bar.set_postfix(not_solved=self.unsolved)
        self.bar.update()

    def close(self):
        with contextlib.suppress(OSError):
            self.bar.close()


class Summary:
    """The JSON summary, written whole after every record (a temporary file
    beside it, then renamed over it): whatever stops the batch, the file
    holds a valid summary, which says whether it is complete."""

    def __init__(self, path, models):
        self.path = path
        self.models = models
        self.temporary = os.path.join(os.path.dirname(os.path.abspath(path)),
                                      ".%s.%d.tmp" % (os.path.basename(path), os.getpid()))
        self.error = None

    def write(self, records, unfinished):
        """One record per model, `unfinished` saying why a model has none;
        an error is kept in `error` (and said once), and tried again next time."""
        records = [r if r is not None else not_run(model, unfinished)
                   for model, r in zip(self.models, records)]
        document = {"complete": all(r.status != NOT_RUN for r in records),
                    "records": [r.to_json() for r in records]}
        try:
            try:
                with open(self.temporary, "w", encoding="utf-8") as f:
                    json.dump(document, f, indent=2, default=repr)
                    f.write("\n")
                    f.flush()
                    os.fsync(f.fileno())
                os.replace(self.temporary, self.path)
            except BaseException:
                with contextlib.suppress(OSError):
                    os.remove(self.temporary)
                raise
        except OSError as e:
            if self.error is None:
                print("Cannot write the summary %s: %s" % (self.path, e), file=sys.stderr)
            self.error = e
        else:
            self.error = None


class Stop:
    """Ctrl-C, SIGTERM and SIGHUP stop the batch alike: the first raises
    KeyboardInterrupt wherever the batch is; the batch's clean-up turns one
    more into "at once"; once the batch has stopped, more are ignored while
    the summary and the table are written."""

    SIGNALS = ("SIGINT", "SIGTERM", "SIGHUP")

    def __init__(self):
        self.stopping = False
        for name in self.SIGNALS:
            if hasattr(signal, name):
                signal.signal(getattr(signal, name), self.handle)

    def handle(self, signum, frame):
        if not self.stopping:
            self.stopping = True
            raise KeyboardInterrupt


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
    for stream in (sys.stdout, sys.stderr):
        if hasattr(stream, "reconfigure"):
            # A model's name need not be text (a file name that is not
            # UTF-8): shown escaped, it stops nothing.
            stream.reconfigure(errors="backslashreplace")
    p = parser()
    args = p.parse_args(argv)
    check(p, args)

    total = len(args.models)
    summary = Summary(args.summary, args.models) if args.summary else None
    records = [None] * total
    stop = Stop()
    progress = (BarProgress if sys.stderr.isatty() else PlainProgress)(total)
    try:
        if summary:
            summary.write(records, UNFINISHED)
        with solving(args.models, installation=args.installation, solver=args.solver,
                     sandbox=args.sandbox, jobs=args.jobs, settings=args.settings,
                     data_sources=args.data_sources, timeout=args.timeout) as results:
            for index, record in results:
                records[index] = record
                progress.update(record)
                if summary:
                    summary.write(records, UNFINISHED)
    except KeyboardInterrupt:
        stop.stopping = True
    finally:
        progress.close()
    interrupted = stop.stopping
    stop.stopping = True
    records = [r if r is not None else not_run(model, INTERRUPTED)
               for model, r in zip(args.models, records)]
    if summary:
        summary.write(records, INTERRUPTED)
    with contextlib.suppress(OSError):
        report(records, interrupted)
    solved = sum(r.solved for r in records)
    return 0 if solved == total and not (summary and summary.error) else 1


def report(records, interrupted):
    """The closing table, then the counts."""
    finished = [r for r in records if r.status != NOT_RUN]
    print()
    print(table(finished))
    print()
    if interrupted:
        print("Interrupted: %d of %d models finished." % (len(finished), len(records)))
    elif len(finished) < len(records):
        left = [r for r in records if r.status == NOT_RUN]
        print("%d of %d models not run: %s" % (len(left), len(records), left[0].message))
    print("%d of %d models solved." % (sum(r.solved for r in records), len(records)), flush=True)


if __name__ == "__main__":
    sys.exit(main())
