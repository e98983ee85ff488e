import pytest

from trelvox_standin import testing


@pytest.fixture(autouse=True)
def _fresh_bridge():
    with testing.fresh_bridge():
        yield


@pytest.fixture
def make_installation(tmp_path):
    """Make an installation under tmp_path with the given options."""
    return lambda **options: testing.make_installation(tmp_path / "trelvox", **options)


@pytest.fixture
def installation(make_installation):
    return make_installation()
