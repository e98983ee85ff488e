"""What the installed distribution holds, as the wheel it came from recorded it."""
import re
import sysconfig
from importlib import metadata
from pathlib import Path

import trelvox_computer
from trelvox_computer import trelvox_core as core

DISTRIBUTION = "trelvox-computer"


def _package_files():
    return {str(f): f for f in metadata.files(DISTRIBUTION)
            if f.parts[0] == "trelvox_computer" and "__pycache__" not in f.parts}


def test_the_wheel_holds_the_module_stubs_and_python_files_only():
    extension = "trelvox_computer/trelvox_core" + sysconfig.get_config_var("EXT_SUFFIX")
    assert sorted(_package_files()) == sorted([
        "trelvox_computer/__init__.py",
        "trelvox_computer/batch/__init__.py",
        "trelvox_computer/batch/__main__.py",
        "trelvox_computer/batch/entry.py",
        "trelvox_computer/batch/executor.py",
        "trelvox_computer/batch/pool.py",
        "trelvox_computer/batch/records.py",
        "trelvox_computer/batch/tree.py",
        "trelvox_computer/batch/worker.py",
        "trelvox_computer/py.typed",
        "trelvox_computer/trelvox_core.pyi",
        extension,
    ])


def test_the_module_is_imported_from_the_installation_not_the_sources():
    files = _package_files()
    installed = {Path(metadata.distribution(DISTRIBUTION).locate_file(f)).resolve()
                 for f in files.values()}
    assert Path(core.__file__).resolve() in installed
    assert Path(trelvox_computer.__file__).resolve() in installed


def test_the_progress_bar_library_is_a_dependency_of_the_package():
    requirements = metadata.requires(DISTRIBUTION) or []
    assert any(re.match(r"tqdm\b", requirement) for requirement in requirements)
    assert metadata.version("tqdm")  # and it came with the package


def test_the_version_at_run_time_is_the_distributions():
    assert re.fullmatch(r"\d+\.\d+\.\d+", trelvox_computer.__version__)
    assert trelvox_computer.__version__ == metadata.version(DISTRIBUTION)
