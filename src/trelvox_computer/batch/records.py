"""What a batch tells about each model: its record."""
import dataclasses
from typing import Any, Optional, Tuple

SOLVED = "solved"
NO_SOLUTION = "no solution"
FAILED = "failed"
TIMED_OUT = "timed out"
STATUSES = (SOLVED, NO_SOLUTION, FAILED, TIMED_OUT)


class WorkerLost(Exception):
    """The process that was solving a model ended before it gave a result."""


@dataclasses.dataclass(frozen=True)
class Record:
    """The outcome of one model of a batch.

    `status` is one of "solved", "no solution" (`solve` gave None; `message`
    is what the module printed about it, e.g. "Invalid tovix"), "failed"
    (`error` is the exception's type name, `message` its text) or "timed
    out". `output` holds the lines the module printed for this model,
    `result` what `post` returned.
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
