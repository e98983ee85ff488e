"""Fixtures for the stand-in's own tests."""
import pytest

from trelvox_standin.testing import load_assemblies


@pytest.fixture
def Core(installation):
    load_assemblies(installation, "Trelvox.SDK", "Trelvox.Quendra.Core")
    import Trelvox.Quendra.Core
    return Trelvox.Quendra.Core


@pytest.fixture
def controller(Core):
    from Trelvox.SDK import TrelvoxApplication
    controller = Core.CommandController()
    controller.SetApplication(TrelvoxApplication())
    return controller
