"""The reference documentation has a section for every function of the module."""
import re
from collections import Counter
from pathlib import Path

import pytest

from harness.functions import public_functions
from trelvox_computer import trelvox_core as core

DOCS = Path(__file__).resolve().parent.parent / "docs"


@pytest.mark.skipif(not DOCS.is_dir(), reason="needs the checkout's docs/ beside tests/")
def test_every_function_has_exactly_one_section():
    headings = Counter(m.group(1) for page in DOCS.glob("*.md")
                       for m in re.finditer(r"^## (\w+)$", page.read_text(encoding="utf-8"),
                                            re.M))
    functions = list(public_functions(core))
    assert {name: headings[name] for name in functions} == {name: 1 for name in functions}
