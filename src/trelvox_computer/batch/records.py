"""What a batch tells about each model: its record."""
import dataclasses
from typing import Any, Optional, Tuple

SOLVED = "solved"
NO_SOLUTION = "no solution"
FAILED = "failed"
TIMED_OUT = "timed out"
NOT_RUN = "not run"
STATUSES = (SOLVED, NO_SOLUTION, FAILED, TIMED_OUT, NOT_RUN)


class WorkerLost(Exception):
    """The process that was solving a model ended before it gave a result."""


@dataclasses.dataclass(frozen=True)
class Record:
    """The outcome of one model of a batch.

    `status` is one of "solved", "no solution" (`solve` gave None; `message`
    is what the module printed about it, e.g. "Invalid tovix"), "failed"
    (`error` is the exception's type name, `message` its text), "timed
    out" or "not run" (the batch stopped before it; `message` says why).
    `output` holds the lines the module printed for this model, `result`
    what `post` returned.
    """

    model: str
    status: str
    seconds: float
    message: str = ""
    error: Optional[str] = None
    run_directory: Optional[str] = None
    output: Tuple[str, ...] = ()
    result: Any = None

    @property
    def solved(self) -> bool:
        return self.status == SOLVED

    def to_json(self) -> dict:
        """The record as a JSON-ready dict."""
        document = dataclasses.asdict(self)
        document["output"] = list(self.output)
        return document


def failed(model, seconds, error, **fields):
    """The record of a model whose solve ended in the exception `error`."""
    return Record(model=model, status=FAILED, seconds=seconds, error=type(error).__name__,
                  message=str(error), **fields)


def not_run(model, why):
    """The record of a model that the batch never solved."""
    return Record(model=model, status=NOT_RUN, seconds=0.0, message=why)
