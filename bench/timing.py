"""Interleaved timing of call variants in one process.

Every variant gets a timing loop of its own, compiled from the same source,
so that PyPy's JIT traces each call site separately instead of one loop that
sees every callee.  The variants of a group are timed in turn, round after
round (starting with a different one each round), so that drift in the
machine's load hits them alike; the figure kept is the median over rounds of
the time per call, loop included.
"""
import statistics
import time

_LOOP = """\
def loop(n, call, {signature}clock):
    start = clock()
    for _ in range(n):
        call({params})
    return clock() - start
"""

# The error-path loop: the call raises, the loop catches, as a script would.
_LOOP_RAISING = """\
def loop(n, call, {signature}clock):
    start = clock()
    for _ in range(n):
        try:
            call({params})
        except OSError:
            pass
    return clock() - start
"""


class Variant:
    """One way of doing the group's work: a callable and its arguments."""

    def __init__(self, label, call, args, raises=False):
        self.label = label
        self.call = call
        self.args = tuple(args)
        names = ["a%d" % i for i in range(len(self.args))]
        source = (_LOOP_RAISING if raises else _LOOP).format(
            signature="".join(name + ", " for name in names), params=", ".join(names))
        namespace = {}
        exec(compile(source, "<timing loop: %s>" % label, "exec"), namespace)
        self._loop = namespace["loop"]
        self.samples = []

    def time(self, n):
        """Nanoseconds per call over n calls."""
        return self._loop(n, self.call, *self.args, time.perf_counter_ns) / n


def _batch_size(variants, batch_ns):
    """Calls per timed batch so that the slowest variant takes about batch_ns."""
    n = 1
    while True:
        slowest = max(v.time(n) * n for v in variants)
        if slowest >= batch_ns / 4 or n >= 1 << 24:
            break
        n *= 4
    per_call = max(v.time(n) for v in variants)
    return max(1, int(batch_ns / per_call))


def measure(variants, rounds, batch_ns=2_000_000, warmup_rounds=None):
    """Time the variants interleaved; fills each variant's samples (ns per call)."""
    n = _batch_size(variants, batch_ns)
    warmup = warmup_rounds if warmup_rounds is not None else max(3, rounds // 10)
    for r in range(warmup + rounds):
        shift = r % len(variants)
        for v in variants[shift:] + variants[:shift]:
            sample = v.time(n)
            if r >= warmup:
                v.samples.append(sample)
    return n


def summary(samples):
    """Median and quartiles of a list of samples."""
    ordered = sorted(samples)
    quartiles = statistics.quantiles(ordered, n=4) if len(ordered) > 1 else ordered * 3
    return {
        "median_ns": statistics.median(ordered),
        "q1_ns": quartiles[0],
        "q3_ns": quartiles[2],
        "samples": len(ordered),
    }
