"""The Windows wheel, and the check of every wheel's files (scripts/build-wheels.sh).

    python scripts/wheels.py windows PACKAGE_DIR LINUX_WHEEL WORK_DIR OUT_DIR
        Packs the cross-built package (build-windows.sh's dist/trelvox_computer)
        as the pp39-pypy39_pp73-win_amd64 wheel, with the metadata of a Linux
        wheel built from the same sources (the same for every platform).
    python scripts/wheels.py check WHEEL...
        Each wheel holds the package's files, its extension for its own tag,
        and its metadata, nothing else; the version is the sources' one.
"""
import email.parser
import re
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "src" / "trelvox_computer"
DISTRIBUTION = "trelvox-computer"
WINDOWS_TAG = "pp39-pypy39_pp73-win_amd64"


def source_version():
    text = (PACKAGE / "__init__.py").read_text(encoding="utf-8")
    return re.search(r'^__version__ = "([^"]+)"$', text, re.MULTILINE)[1]


def extension_suffix(tag):
    """The extension module's suffix for a wheel's python-abi-platform tag."""
    python, abi, platform = tag.split("-")
    if platform == "win_amd64":
        assert abi.startswith("pypy39_pp73"), tag  # the only Windows build
        return ".pypy39-pp73-win_amd64.pyd"
    if abi.startswith("pypy39_pp73"):
        return ".pypy39-pp73-x86_64-linux-gnu.so"
    return ".cpython-%s-x86_64-linux-gnu.so" % abi[2:]


def package_files(suffix):
    """What the package installs, as wheel paths: its Python files, stubs
    and marker from the sources, and the extension."""
    files = {"trelvox_computer/trelvox_core" + suffix}
    for name in ("__init__.py", "py.typed", "trelvox_core.pyi"):
        files.add("trelvox_computer/" + name)
    for path in (PACKAGE / "batch").glob("*.py"):
        files.add("trelvox_computer/batch/" + path.name)
    return files


def wheel_tag(path):
    # name-version-python-abi-platform.whl (no build tag here)
    return "-".join(Path(path).name[:-len(".whl")].split("-")[2:])


def check(wheels):
    version = source_version()
    info = "trelvox_computer-%s.dist-info/" % version
    failures = []
    for wheel in wheels:
        tag = wheel_tag(wheel)
        with zipfile.ZipFile(wheel) as z:
            names = {name for name in z.namelist() if not name.endswith("/")}  # no folders
            metadata = email.parser.Parser().parsestr(z.read(info + "METADATA").decode())
            tags = [line.split(": ", 1)[1] for line in z.read(info + "WHEEL").decode().splitlines()
                    if line.startswith("Tag: ")]
        expected = package_files(extension_suffix(tag)) | {
            info + "METADATA", info + "WHEEL", info + "RECORD"}
        problems = []
        if names != expected:
            problems.append("missing %s, unexpected %s" % (sorted(expected - names),
                                                            sorted(names - expected)))
        if (metadata["Name"], metadata["Version"]) != (DISTRIBUTION, version):
            problems.append("metadata of %s %s" % (metadata["Name"], metadata["Version"]))
        if tags != [tag]:
            problems.append("WHEEL tags %s" % tags)
        print("%s: %s" % (Path(wheel).name, "; ".join(problems) or "ok"))
        failures += problems
    return 1 if failures else 0


def windows(package_dir, linux_wheel, work, out):
    """The Windows wheel: the cross-built package and the Linux wheel's
    METADATA, packed (RECORD made) by `wheel pack`."""
    version = source_version()
    info_name = "trelvox_computer-%s.dist-info" % version
    work = Path(work)
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(package_dir, work / "trelvox_computer",
                    ignore=shutil.ignore_patterns("__pycache__"))
    info = work / info_name
    info.mkdir()
    with zipfile.ZipFile(linux_wheel) as z:
        (info / "METADATA").write_bytes(z.read(info_name + "/METADATA"))
    (info / "WHEEL").write_text("Wheel-Version: 1.0\nGenerator: scripts/build-wheels.sh\n"
                                "Root-Is-Purelib: false\nTag: %s\n" % WINDOWS_TAG)
    subprocess.run([sys.executable, "-m", "wheel", "pack", "--dest-dir", str(out), str(work)],
                   check=True, stdout=subprocess.DEVNULL)
    wheel = Path(out) / ("trelvox_computer-%s-%s.whl" % (version, WINDOWS_TAG))
    assert wheel.is_file(), wheel
    print(wheel)
    return 0


def main(argv):
    if argv[:1] == ["check"] and len(argv) > 1:
        return check(argv[1:])
    if argv[:1] == ["windows"] and len(argv) == 5:
        return windows(*argv[1:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
