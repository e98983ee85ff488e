"""Make a stand-in Trelvox installation on disk.

    make_installation(root, **options) -> Installation
    python -m trelvox_standin.installation DIR [options]   # prints the paths as JSON

Layout under `root` (every path is also on the returned Installation)::

    Program Files/Trelvox/                   install_dir
        Trelvox.installation.json            descriptor_file (read by Trelvox.SDK)
        Extensions/                          extensions_dir: the six assemblies
            Trelvox.PipeStress.lib           native_library, a real shared library
        Solvers/pipestress, Solvers/aster    solver programs
    ProgramData/Trelvox/Quendra/Settings/
        Quendra.settings                     settings_file
        DataSources.settings                 data_sources_file
    TrelvoxData/Datas, TrelvoxData/Projects  data_dir, projects_dir

The options leave pieces out or spoil them, so that every failure path of a
set-up routine can be reached; see make_installation. With dotnet=True
(--dotnet) the assemblies are real .NET assemblies, compiled with Mono's
mcs from the C# sources in trelvox_standin/dotnet/, for the real bridge
(pythonnet); otherwise they are the JSON files the `clr` stand-in reads.
"""

import argparse
import dataclasses
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path
from typing import Dict, Iterable, Mapping, Optional, Tuple, Union

from . import bridge

__all__ = [
    "Installation",
    "ASSEMBLIES",
    "DESCRIPTOR_NAME",
    "make_installation",
    "write_solver",
    "solver_failure_variable",
    "solver_delay_variable",
    "build_native_library",
    "build_dotnet_assemblies",
    "find_descriptor",
    "read_descriptor",
]

# Assembly simple name -> namespaces it declares.
ASSEMBLIES = {
    "Trelvox.SDK": ["Trelvox.SDK"],
    "Trelvox.Quendra.Core": ["Trelvox.Quendra.Core"],
    "Trelvox.Quendra.Project": ["Trelvox.Quendra.Project", "System.Windows"],
    "Trelvox.PipeStress.Core": ["Trelvox.PipeStress.Core"],
    "Trelvox.Aster.Core": ["Trelvox.Aster.Core"],
    "Trelvox.Helper": [],
}
NATIVE_LIBRARY_NAME = "Trelvox.PipeStress.lib"
NATIVE_LIBRARY_SOURCE = """\
/* Stand-in for the PipeStress native library: it only has to load. */
int TrelvoxPipeStressVersion(void) { return 1; }
"""
# Bytes that start like a real PE image: a file no stand-in loader accepts.
MALFORMED_ASSEMBLY = b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00not an assembly\n"

SettingKey = Tuple[str, str]

# The installation descriptor tells the SDK where the product's settings
# are. It is UTF-8 JSON:
#   {"format": "trelvox-standin-installation", "formatVersion": 1,
#    "settingsFile": PATH, "dataSourcesFile": PATH, "settingsController": BOOL}
# Relative paths are taken from the descriptor's directory. It lives in the
# installation directory, i.e. beside an assembly or one level above it.
DESCRIPTOR_NAME = "Trelvox.installation.json"
DESCRIPTOR_FORMAT = "trelvox-standin-installation"


def find_descriptor(assembly_path):
    """The descriptor serving the assembly at `assembly_path`, or None."""
    directory = os.path.dirname(os.path.abspath(assembly_path))
    for candidate in (directory, os.path.dirname(directory)):
        path = os.path.join(candidate, DESCRIPTOR_NAME)
        if os.path.isfile(path):
            return path
    return None


def read_descriptor(path):
    """The descriptor at `path` with absolute paths, or None if it is not one."""
    try:
        with open(path, "r", encoding="utf-8-sig") as f:
            document = json.load(f)
    except ValueError:
        return None
    if not isinstance(document, dict) or document.get("format") != DESCRIPTOR_FORMAT:
        return None
    base = os.path.dirname(path)
    return {
        "settingsFile": os.path.join(base, document.get("settingsFile", "")),
        "dataSourcesFile": os.path.join(base, document.get("dataSourcesFile", "")),
        "settingsController": bool(document.get("settingsController", True)),
    }


@dataclasses.dataclass
class Installation:
    """Where everything is, whether or not the options let it be written."""

    root: Path
    install_dir: Path
    extensions_dir: Path
    descriptor_file: Path
    native_library: Path
    settings_dir: Path
    settings_file: Path
    data_sources_file: Path
    data_dir: Path
    projects_dir: Path
    pipestress_solver: Path
    aster_solver: Path
    # Simple name -> file, for the assemblies actually written.
    assemblies: Dict[str, Path] = dataclasses.field(default_factory=dict)

    def to_json(self):
        """A JSON-ready dict of the paths, as strings."""
        result = {}
        for field in dataclasses.fields(self):
            value = getattr(self, field.name)
            if isinstance(value, dict):
                result[field.name] = {k: str(v) for k, v in value.items()}
            else:
                result[field.name] = str(value)
        return result


# A solver program. It runs in the run directory on its input file and the
# .thf file (when one is named), and writes STEM.<name>.res there.
SOLVER_PROGRAM = """\
#!{python}
\"\"\"Stand-in {name} solver.

    {name} INPUT [THF] [--ignore-warnings]

Reads INPUT and THF (when not empty), writes the results to STEM.{name}.res
(JSON) in the current directory and exits 0. A run without THF has a
warning, which fails it (exit 1) unless warnings are ignored. A TOLERANCE
record must hold a number (else exit 3). {variable}=N makes it fail
with exit code N after reading its input; {delay}=S makes it
take S seconds longer (before its results). Without arguments it only prints
this text.
\"\"\"
import json
import os
import sys
import time


def main(argv):
    if not argv:
        print(__doc__.strip())
        return 0
    ignore = "--ignore-warnings" in argv
    files = [arg for arg in argv if arg != "--ignore-warnings"]
    texts = []
    for path in files:
        try:
            with open(path or os.devnull, encoding="utf-8") as f:
                texts.append(f.read())
        except OSError as e:
            print("{name}: cannot read %s: %s" % (path, e.strerror), file=sys.stderr)
            return 2
    time.sleep(float(os.environ.get("{delay}") or 0))
    code = int(os.environ.get("{variable}") or 0)
    if code:
        print("{name}: failed as asked (%d)" % code, file=sys.stderr)
        return code
    records = [line.split() for line in texts[0].splitlines()
               if line.strip() and not line.startswith("*")]
    for record in records:
        if record[0] == "TOLERANCE":
            try:
                float(record[-1])
            except ValueError:
                print("{name}: not a number: %s" % record[-1], file=sys.stderr)
                return 3
    thf = files[1] if len(files) > 1 else ""
    warnings = [] if thf else ["no thermal history file: ambient temperatures"]
    if warnings and not ignore:
        print("{name}: %s" % warnings[0], file=sys.stderr)
        return 1
    results = {{
        "solver": "{name}",
        "input": os.path.basename(files[0]),
        "thf": os.path.basename(thf),
        "records": len(records),
        "nodes": sum(1 for record in records if record[0] == "NODE"),
        "warnings": warnings,
    }}
    stem = os.path.splitext(os.path.basename(files[0]))[0]
    with open(stem + ".{name}.res", "w", encoding="utf-8") as f:
        json.dump(results, f, indent=2)
    return 0


sys.exit(main(sys.argv[1:]))
"""


def solver_failure_variable(name):
    """The environment variable that makes the solver `name` fail."""
    return "TRELVOX_STANDIN_%s_EXIT" % name.upper()


def solver_delay_variable(name):
    """The environment variable that makes the solver `name` slow: seconds."""
    return "TRELVOX_STANDIN_%s_DELAY" % name.upper()


def write_solver(path):
    """Write the solver program named like `path`, run by this interpreter."""
    name = path.name
    path.write_text(SOLVER_PROGRAM.format(
        python=sys.executable, name=name, variable=solver_failure_variable(name),
        delay=solver_delay_variable(name)),
        encoding="utf-8")
    path.chmod(0o755)


def _compiler():
    cc = os.environ.get("CC")
    if cc:
        return shlex.split(cc)
    for name in ("cc", "gcc", "clang"):
        found = shutil.which(name)
        if found:
            return [found]
    return None


def _cache_dir():
    override = os.environ.get("TRELVOX_STANDIN_CACHE")
    if override:
        return Path(override)
    user = os.getuid() if hasattr(os, "getuid") else "user"
    return Path(tempfile.gettempdir()) / ("trelvox-standin-%s" % user)


def build_native_library():
    """Compile the native library once and return the cached file."""
    compiler = _compiler()
    if compiler is None:
        raise RuntimeError(
            "Cannot build %s: no C compiler found (install gcc or set CC)." % NATIVE_LIBRARY_NAME)
    key = hashlib.sha256((" ".join(compiler) + "\0" + NATIVE_LIBRARY_SOURCE).encode()).hexdigest()[:16]
    cache = _cache_dir()
    target = cache / ("pipestress-%s.so" % key)
    if target.is_file():
        return target
    cache.mkdir(parents=True, exist_ok=True)
    # Build under a private name and rename, so concurrent builders never
    # see a half-written library.
    with tempfile.TemporaryDirectory(dir=str(cache)) as work:
        source = Path(work) / "pipestress.c"
        source.write_text(NATIVE_LIBRARY_SOURCE)
        output = Path(work) / "pipestress.so"
        command = compiler + ["-shared", "-fPIC", "-o", str(output), str(source)]
        try:
            result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    universal_newlines=True)
        except OSError as e:
            raise RuntimeError("Cannot build %s: %s: %s" % (NATIVE_LIBRARY_NAME, command[0], e)) from None
        if result.returncode != 0:
            raise RuntimeError("Cannot build %s with %s:\n%s" % (
                NATIVE_LIBRARY_NAME, " ".join(command), result.stdout))
        os.replace(str(output), str(target))
    return target


# The C# sources of the .NET assemblies: one folder per assembly, plus
# Shared/ (internal helpers compiled into every assembly that uses them).
DOTNET_SOURCES = Path(__file__).resolve().parent / "dotnet"
# Build order, with what each assembly references beyond the framework.
DOTNET_BUILD = (
    ("Trelvox.SDK", (), True),
    ("Trelvox.Helper", (), False),
    ("Trelvox.Quendra.Core", ("Trelvox.SDK",), True),
    ("Trelvox.Quendra.Project", ("Trelvox.SDK", "WindowsBase"), True),
    ("Trelvox.PipeStress.Core", ("Trelvox.SDK", "Trelvox.Quendra.Core"), True),
    ("Trelvox.Aster.Core", ("Trelvox.SDK", "Trelvox.Quendra.Core"), True),
)  # (name, references, with the shared helpers)


def _dotnet_sources(name, shared):
    folders = [DOTNET_SOURCES / name] + ([DOTNET_SOURCES / "Shared"] if shared else [])
    return sorted(path for folder in folders for path in folder.glob("*.cs"))


def _mcs_command(mcs, name, references, shared, output):
    command = [mcs, "-target:library", "-warnaserror+", "-nologo", "-out:" + str(output)]
    for reference in references:
        local = output.parent / (reference + ".dll")
        command.append("-r:" + (str(local) if reference in ASSEMBLIES else reference))
    return command + [str(path) for path in _dotnet_sources(name, shared)]


def build_dotnet_assemblies():
    """Compile the six .NET assemblies once; return the cached folder holding them.

    The cache is keyed by the sources, so a changed source builds anew.
    """
    mcs = shutil.which(os.environ.get("MCS") or "mcs")
    if not mcs:
        raise RuntimeError(
            "Cannot build the .NET assemblies: Mono's C# compiler 'mcs' was not found "
            "(install the Debian package mono-devel, or set MCS).")
    digest = hashlib.sha256(mcs.encode())
    for name, references, shared in DOTNET_BUILD:
        digest.update(("\0%s\0%s" % (name, ",".join(references))).encode())
        for path in _dotnet_sources(name, shared):
            digest.update(b"\0" + path.name.encode() + b"\0" + path.read_bytes())
    cache = _cache_dir()
    target = cache / ("dotnet-%s" % digest.hexdigest()[:16])
    if target.is_dir():
        return target
    cache.mkdir(parents=True, exist_ok=True)
    # Build in a private folder and rename it, so that concurrent builders
    # never see half of the assemblies.
    work = Path(tempfile.mkdtemp(dir=str(cache), prefix="dotnet-build-"))
    work.chmod(0o755)
    try:
        for name, references, shared in DOTNET_BUILD:
            command = _mcs_command(mcs, name, references, shared, work / (name + ".dll"))
            try:
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        universal_newlines=True)
            except OSError as e:
                raise RuntimeError("Cannot build %s.dll: %s: %s" % (name, mcs, e)) from None
            if result.returncode != 0:
                raise RuntimeError("Cannot build %s.dll with %s:\n%s" % (
                    name, " ".join(command), result.stdout))
        try:
            os.rename(str(work), str(target))
        except OSError:
            if not target.is_dir():  # else another builder got there first
                raise
    finally:
        if work.exists():
            shutil.rmtree(str(work), ignore_errors=True)
    return target


def _assembly_names(names, option):
    result = set()
    for name in names:
        simple = name[:-4] if name.lower().endswith(".dll") else name
        if simple not in ASSEMBLIES:
            raise ValueError("%s: unknown assembly %r (known: %s)" % (
                option, name, ", ".join(sorted(ASSEMBLIES))))
        result.add(simple)
    return result


def default_settings(installation):
    """The product settings document of a working installation."""
    def setting(name, value):
        return {"Name": name, "Value": value}

    return {"Families": [
        {"Name": "ASTER", "SubFamilies": [
            {"Name": "PATH", "Settings": [
                setting("WINDOWS SOLVER PATH", str(installation.aster_solver))]},
        ]},
        {"Name": "PIPESTRESS", "SubFamilies": [
            {"Name": "PATH", "Settings": [
                setting("SOLVER PATH", str(installation.pipestress_solver))]},
            {"Name": "OUTPUT", "Settings": [
                setting("MAX FIELD LENGTH", "80"),
                setting("ROTATION UNITS", "Degrees"),
                setting("GENERATE RESTRAINTS INLINE", "1"),
                setting("GENERATE DLCS INLINE", "0"),
                setting("GENERATE INDI INLINE", "1"),
            ]},
        ]},
        {"Name": "QUENDRA", "SubFamilies": [
            {"Name": "GENERAL", "Settings": [
                setting("USE IMPERIAL NOTATION", "0")]},
        ]},
    ]}


def apply_setting_values(document, values):
    """Set (or, with None, remove) settings given as {(section, key): value}.

    A setting that does not exist yet goes into the first sub-family of its
    family, creating a "GENERAL" one (and the family) when needed.
    """
    families = document.setdefault("Families", [])
    for (section, key), value in values.items():
        family = next((f for f in families if f["Name"] == section), None)
        if family is None:
            family = {"Name": section, "SubFamilies": []}
            families.append(family)
        found = False
        for sub_family in family["SubFamilies"]:
            for setting in list(sub_family["Settings"]):
                if setting["Name"] == key:
                    found = True
                    if value is None:
                        sub_family["Settings"].remove(setting)
                    else:
                        setting["Value"] = value
        if not found and value is not None:
            if not family["SubFamilies"]:
                family["SubFamilies"].append({"Name": "GENERAL", "Settings": []})
            family["SubFamilies"][0]["Settings"].append({"Name": key, "Value": value})
    return document


def _write_document(path, content):
    path.parent.mkdir(parents=True, exist_ok=True)
    if isinstance(content, str):
        path.write_text(content, encoding="utf-8")
    else:
        path.write_text(json.dumps(content, indent=2, ensure_ascii=False) + "\n", encoding="utf-8")


def make_installation(
    root,
    *,
    install_dir: bool = True,
    extensions: bool = True,
    omit_assemblies: Iterable[str] = (),
    assemblies_in_install_dir: Iterable[str] = (),
    malformed_assemblies: Iterable[str] = (),
    native_library: bool = True,
    solvers: bool = True,
    settings_file: bool = True,
    settings: Union[None, str, Mapping] = None,
    setting_values: Optional[Mapping[SettingKey, Optional[str]]] = None,
    settings_controller: bool = True,
    data_sources_file: bool = True,
    data_sources: Union[None, str, Mapping] = None,
    dotnet: bool = False,
) -> Installation:
    """Lay out an installation under `root` and return its paths.

    An installation already under `root` is replaced (its data dirs kept).

    install_dir=False            nothing under the installation directory
    extensions=False             no Extensions folder (nor what it holds)
    omit_assemblies              assembly names left out ("X" or "X.dll")
    assemblies_in_install_dir    assemblies written in install_dir instead
    malformed_assemblies         assemblies written as files no loader accepts
    native_library=False         no Trelvox.PipeStress.lib
    solvers=False                no solver programs
    settings_file=False          no Quendra.settings
    settings                     the whole settings document: a dict, or text
                                 written verbatim (e.g. invalid JSON)
    setting_values               {(section, key): value} changes to the
                                 settings document; None removes the setting
    settings_controller=False    the SDK reports no settings controller
    data_sources_file=False      no DataSources.settings
    data_sources                 the whole data-sources document (dict or text)
    dotnet=True                  real .NET assemblies built with mcs (for
                                 pythonnet) in place of the stand-in's JSON ones
    """
    omitted = _assembly_names(omit_assemblies, "omit_assemblies")
    relocated = _assembly_names(assemblies_in_install_dir, "assemblies_in_install_dir")
    malformed = _assembly_names(malformed_assemblies, "malformed_assemblies")
    if setting_values and isinstance(settings, str):
        raise ValueError("setting_values cannot change a settings document given as text")
    # Built (or found in the cache) before anything on disk changes: a
    # missing compiler leaves the previous installation as it was.
    built = build_dotnet_assemblies() if dotnet and install_dir else None

    root = Path(root).absolute()
    install = root / "Program Files" / "Trelvox"
    settings_dir = root / "ProgramData" / "Trelvox" / "Quendra" / "Settings"
    data_root = root / "TrelvoxData"
    result = Installation(
        root=root,
        install_dir=install,
        extensions_dir=install / "Extensions",
        descriptor_file=install / DESCRIPTOR_NAME,
        native_library=install / "Extensions" / NATIVE_LIBRARY_NAME,
        settings_dir=settings_dir,
        settings_file=settings_dir / "Quendra.settings",
        data_sources_file=settings_dir / "DataSources.settings",
        data_dir=data_root / "Datas",
        projects_dir=data_root / "Projects",
        pipestress_solver=install / "Solvers" / "pipestress",
        aster_solver=install / "Solvers" / "aster",
    )
    # A previous installation under the same root is replaced, so that what
    # is on disk is exactly what these options ask for. Data is kept.
    for owned in (install, settings_dir):
        if owned.is_dir():
            shutil.rmtree(str(owned))
    root.mkdir(parents=True, exist_ok=True)
    result.data_dir.mkdir(parents=True, exist_ok=True)
    result.projects_dir.mkdir(parents=True, exist_ok=True)

    if install_dir:
        install.mkdir(parents=True, exist_ok=True)
        _write_document(result.descriptor_file, {
            "format": DESCRIPTOR_FORMAT,
            "formatVersion": 1,
            "settingsFile": str(result.settings_file),
            "dataSourcesFile": str(result.data_sources_file),
            "settingsController": settings_controller,
        })
        if extensions:
            result.extensions_dir.mkdir(exist_ok=True)
            if native_library:
                shutil.copyfile(str(build_native_library()), str(result.native_library))
        for name, namespaces in ASSEMBLIES.items():
            if name in omitted:
                continue
            directory = install if name in relocated else result.extensions_dir
            if not directory.is_dir():
                continue
            path = directory / (name + ".dll")
            if name in malformed:
                path.write_bytes(MALFORMED_ASSEMBLY)
            elif built is not None:
                shutil.copyfile(str(built / (name + ".dll")), str(path))
            else:
                bridge.write_assembly_file(str(path), name, namespaces)
            result.assemblies[name] = path
        if solvers:
            result.pipestress_solver.parent.mkdir(exist_ok=True)
            write_solver(result.pipestress_solver)
            write_solver(result.aster_solver)

    if settings_file:
        if settings is None:
            document = default_settings(result)
        elif isinstance(settings, str):
            document = settings
        else:
            document = json.loads(json.dumps(settings))  # a private copy
        if setting_values:
            apply_setting_values(document, setting_values)
        _write_document(result.settings_file, document)

    if data_sources_file:
        if data_sources is None:
            data_sources = {
                "CurrentDatasDirectory": str(result.data_dir),
                "CurrentProjectsDirectory": str(result.projects_dir),
            }
        _write_document(result.data_sources_file, data_sources)

    return result


def _setting_argument(text):
    section, sep, rest = text.partition(":")
    if not sep or not section:
        raise argparse.ArgumentTypeError("expected SECTION:KEY=VALUE, got %r" % text)
    key, sep, value = rest.partition("=")
    if not sep or not key:
        raise argparse.ArgumentTypeError("expected SECTION:KEY=VALUE, got %r" % text)
    return (section, key), value


def _unset_argument(text):
    section, sep, key = text.partition(":")
    if not sep or not section or not key:
        raise argparse.ArgumentTypeError("expected SECTION:KEY, got %r" % text)
    return (section, key), None


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python -m trelvox_standin.installation",
        description="Make a stand-in Trelvox installation under DIR and print its paths as JSON.")
    parser.add_argument("root", metavar="DIR")
    parser.add_argument("--dotnet", action="store_true",
                        help="real .NET assemblies built with mcs, for pythonnet")
    parser.add_argument("--no-install-dir", dest="install_dir", action="store_false")
    parser.add_argument("--no-extensions", dest="extensions", action="store_false")
    parser.add_argument("--omit", dest="omit_assemblies", action="append", default=[], metavar="ASSEMBLY")
    parser.add_argument("--in-install-dir", dest="assemblies_in_install_dir", action="append",
                        default=[], metavar="ASSEMBLY")
    parser.add_argument("--malformed", dest="malformed_assemblies", action="append", default=[],
                        metavar="ASSEMBLY")
    parser.add_argument("--no-native-library", dest="native_library", action="store_false")
    parser.add_argument("--no-solvers", dest="solvers", action="store_false")
    parser.add_argument("--no-settings", dest="settings_file", action="store_false")
    parser.add_argument("--settings-text", dest="settings", metavar="TEXT",
                        help="write TEXT verbatim as the settings document")
    parser.add_argument("--set", dest="setting_values", action="append", default=[],
                        type=_setting_argument, metavar="SECTION:KEY=VALUE")
    parser.add_argument("--unset", dest="setting_values", action="append",
                        type=_unset_argument, metavar="SECTION:KEY")
    parser.add_argument("--no-settings-controller", dest="settings_controller", action="store_false")
    parser.add_argument("--no-data-sources", dest="data_sources_file", action="store_false")
    parser.add_argument("--data-sources-text", dest="data_sources", metavar="TEXT",
                        help="write TEXT verbatim as the data-sources document")
    options = vars(parser.parse_args(argv))
    options["setting_values"] = dict(options["setting_values"])
    root = options.pop("root")
    try:
        installation = make_installation(root, **options)
    except (ValueError, RuntimeError) as e:
        parser.exit(2, "error: %s\n" % e)
    json.dump(installation.to_json(), sys.stdout, indent=2)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
