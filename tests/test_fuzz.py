"""A short fuzz pass over all the module's functions (scripts/fuzz.sh runs
the long one): hostile arguments, before and after set-up, confined to a
folder of its own."""
import os

from harness.fuzz import Fuzz
from harness.functions import public_functions
from trelvox_computer import trelvox_core as core

CALLS = 3000


def test_hostile_calls_end_in_ordinary_exceptions_or_documented_results(tmp_path):
    fuzz = Fuzz(tmp_path / "fuzz", CALLS, int(os.environ.get("TRELVOX_FUZZ_SEED", "0")))
    fuzz.run()
    assert not fuzz.failures, fuzz.report()
    assert fuzz.calls == CALLS
    assert set(fuzz.by_function) == set(public_functions(core))
    # Every function its equal share, whatever the hypothesis version.
    assert max(fuzz.by_function.values()) - min(fuzz.by_function.values()) <= 1
    assert fuzz.phases["not set up"] and fuzz.phases["set up"]
    assert not fuzz.confinement.escapes
