"""Drive an installed Trelvox suite (Quendra piping, Zorvane structure) from Python."""

from trelvox_computer.trelvox_core import TrelvoxModule, setup_trelvox_computer

__all__ = ["TrelvoxModule", "setup_trelvox_computer"]
