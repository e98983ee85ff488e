"""Which bridge the tests run on, and skipping what needs the Python stand-in."""
import pytest

from trelvox_standin.lane import REAL_BRIDGE

__all__ = ["REAL_BRIDGE", "needs_standin"]


def needs_standin(reason):
    """Skip the calling test on the real bridge, where `reason` cannot be done."""
    if REAL_BRIDGE:
        pytest.skip("on the real bridge: " + reason)
