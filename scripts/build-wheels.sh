#!/usr/bin/env bash
# Writes the release files to dist/ and checks them:
#   trelvox_computer-V.tar.gz    the sdist
#   Linux wheels                 PyPy 3.9 and CPython 3.9 to 3.13, each built
#                                from the sdist by its interpreter, then checked
#                                and tagged by auditwheel (manylinux_2_36_x86_64:
#                                built on Debian 12, they need its glibc 2.36)
#   the Windows wheel            PyPy 3.9 on 64-bit Windows
#                                (pp39-pypy39_pp73-win_amd64), from the cross
#                                build (scripts/build-windows.sh)
# The checks: every wheel holds the package's files (extension, Python files,
# stubs, py.typed) and its metadata, nothing else (scripts/wheels.py); each
# Linux wheel installs into a fresh venv of its interpreter, beside the
# platform stand-in, and the walkthrough runs from it; pip accepts the
# Windows wheel for PyPy 3.9 on win_amd64.
# Environment: CPYTHON_VERSIONS (scripts/lanes.sh; a missing release is an
# error under CI), SKIP_PYPY=1, SKIP_CPYTHON=1, SKIP_WINDOWS=1 to leave
# wheels out. Build environments are kept under build/release/; the check
# environments are made afresh each run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/lanes.sh
work=$root/build/release

# The machine's packages (apt): the interpreters, compilers, patchelf for
# auditwheel; no environment is made.
SKIP_PYPY=1 SKIP_CPYTHON=1 SKIP_DOTNET=1 scripts/bootstrap.sh

# Every pip call, and the isolated builds, take the pins.
export PIP_CONSTRAINT=$root/constraints.txt PIP_BUILD_CONSTRAINT=$root/constraints.txt

quietly() {  # log command...: its output in the log, shown when it fails
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; echo "== failed: $*" >&2; return 1; }
}

venv() {  # dir interpreter: a venv with the pinned pip
  "$2" -m venv "$1"
  "$1/bin/python" -m pip install -q --upgrade pip
}

# The release tools: build (the sdist), auditwheel, wheel (packing the
# Windows wheel).
tools=$work/tools
[ -x "$tools/bin/python" ] || venv "$tools" "$(cpython_for 3.11)"
"$tools/bin/python" -m pip install -q build auditwheel wheel

builds=()  # "name interpreter"
[ -n "${SKIP_PYPY:-}" ] || builds+=("pypy $(command -v pypy3)")
if [ -z "${SKIP_CPYTHON:-}" ]; then
  cpythons=$(available_cpythons)
  while read -r version python; do
    [ -z "$version" ] || builds+=("cpython$version $python")
  done <<< "$cpythons"
fi

rm -rf dist "$work/raw" "$work/check"
mkdir -p dist "$work/check"
echo "== sdist"
quietly "$work/sdist.log" "$tools/bin/python" -m build --sdist --outdir dist .
sdist=$(ls dist/trelvox_computer-*.tar.gz)

linux=()
for entry in "${builds[@]}"; do
  read -r name python <<< "$entry"
  echo "== wheel for $name ($("$python" -c 'import platform; print(platform.python_version())'))"
  [ -x "$work/venvs/$name/bin/python" ] || venv "$work/venvs/$name" "$python"
  "$work/venvs/$name/bin/python" -m pip wheel -q --no-deps -w "$work/raw/$name" "$sdist"
  rm -rf "$work/repaired"
  quietly "$work/auditwheel-$name.log" \
    "$tools/bin/auditwheel" repair -w "$work/repaired" "$work/raw/$name"/*.whl
  wheel=$(ls "$work/repaired"/*.whl)
  mv "$wheel" dist/
  linux+=("$name $python dist/$(basename "$wheel")")
done

if [ -z "${SKIP_WINDOWS:-}" ]; then
  echo "== Windows wheel"
  scripts/build-windows.sh >/dev/null
  # The metadata is the same for every platform: the Linux PyPy wheel's
  # (or, without it, another's).
  metadata_from=$(ls dist/*-pp39-*.whl dist/*.whl 2>/dev/null | head -n 1)
  [ -n "$metadata_from" ] || { echo "build-wheels: the Windows wheel needs a Linux wheel's metadata" >&2; exit 1; }
  windows=$("$tools/bin/python" scripts/wheels.py windows build/windows/dist/trelvox_computer \
    "$metadata_from" "$work/windows" dist)
fi

echo "== files of every wheel"
"$tools/bin/python" scripts/wheels.py check dist/*.whl

for entry in "${linux[@]}"; do
  read -r name python wheel <<< "$entry"
  echo "== walkthrough from $(basename "$wheel")"
  env=$work/check/$name
  venv "$env" "$python"
  rm -rf standin/build standin/clr/build
  "$env/bin/python" -m pip install -q standin/ standin/clr/
  "$env/bin/python" -m pip install -q "$wheel"
  log=$work/check/$name.log
  # From examples/: the installed package, not src/, is the one imported.
  if ! (cd examples && "$env/bin/python" walkthrough.py) >"$log" 2>&1 ||
     ! grep -qx "walkthrough complete" "$log"; then
    tail -n 40 "$log"
    echo "== the walkthrough failed from $(basename "$wheel") ($log)"
    exit 1
  fi
done

if [ -n "${windows:-}" ]; then
  echo "== pip takes $(basename "$windows") for PyPy 3.9 on win_amd64"
  "$tools/bin/python" -m pip install --dry-run --target "$work/check/windows" \
    --platform win_amd64 --implementation pp --python-version 3.9 --abi pypy39_pp73 \
    --only-binary=:all: --no-deps "$windows" >"$work/check/windows.log" 2>&1 ||
    { cat "$work/check/windows.log"; exit 1; }
  grep "^Would install trelvox[-_]computer-" "$work/check/windows.log"
fi
echo "== dist/:"
ls -1 dist
