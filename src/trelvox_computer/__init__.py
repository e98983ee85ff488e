"""Drive an installed Trelvox suite (Quendra piping, Zorvane structure) from Python."""

from trelvox_computer.trelvox_core import TrelvoxModule, setup_trelvox_computer

__version__ = "0.1.0"

__all__ = ["TrelvoxModule", "setup_trelvox_computer"]
