#!/usr/bin/env bash
# Builds, installs and runs the tests on every lane:
#   pypy                  the whole suite, on our Python stand-in bridge
#   cpython3.9, cpython3.10, cpython (3.11), cpython3.12, cpython3.13
#                         the same on each CPython release (scripts/lanes.sh)
#   cpython-dotnet (3.11), cpython3.12-dotnet, cpython3.13-dotnet
#                         the end-to-end tests (tests/end_to_end.txt), on the
#                         real bridge (pythonnet on Mono) against installations
#                         whose assemblies are compiled from C#; a test that
#                         relies on the Python stand-in's hooks skips there,
#                         saying why
#   cpython-dbg           the reference-leak tests, on Debian's debug CPython
# then writes the release files to dist/ and checks them
# (scripts/build-wheels.sh: the walkthrough from each Linux wheel in a fresh
# environment, the Windows wheel as pip sees it).
# Extra arguments go to pytest on every lane. SKIP_PYPY=1, SKIP_CPYTHON=1,
# SKIP_DOTNET=1 and SKIP_DEBUG=1 leave lanes out (their builds and wheels as
# well), SKIP_WHEELS=1 the release files, and
# CPYTHON_VERSIONS picks CPython releases ("3.11 3.13"). A CPython release
# the machine lacks is skipped, saying so, and is an error under CI.
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_DEBUG=$([ -n "${SKIP_DEBUG:-}" ] || echo 1) scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}
. scripts/lanes.sh
# The .NET lanes: the end-to-end tests, and the batch runner's (whose
# workers then run Mono).
mapfile -t DOTNET_TESTS < <(grep -v '^#' tests/end_to_end.txt)
DOTNET_TESTS+=(test_batch.py)

run() {  # venv pytest-arguments...
  local v=$1 started=$SECONDS
  shift
  echo "== tests under $v"
  # Run from the tests folder so the installed package, not src/, is imported.
  # pytest's 5 (no test ran) is a failure like any other non-zero status.
  local status=0
  (cd tests && "$venvs/$v/bin/python" -m pytest -q "$@") || status=$?
  [ "$status" = 0 ] || { echo "== tests under $v failed ($status)"; exit 1; }
  echo "== tests under $v passed ($((SECONDS - started)) s)"
}

# Reference counts mean something only on the debug interpreter: the leak
# tests run there, and only there.
[ -n "${SKIP_PYPY:-}" ] || run pypy --ignore=test_refleaks.py "$@"
if [ -z "${SKIP_CPYTHON:-}" ] || [ -z "${SKIP_DOTNET:-}" ]; then
  cpythons=$(available_cpythons 2>/dev/null)  # bootstrap has said what is missing
  while read -r version _; do
    [ -n "$version" ] || continue
    [ -n "${SKIP_CPYTHON:-}" ] || run "$(lane_name "$version")" --ignore=test_refleaks.py "$@"
  done <<< "$cpythons"
  while read -r version _; do
    [ -n "$version" ] || continue
    [ -n "${SKIP_DOTNET:-}" ] || ! has_dotnet_lane "$version" ||
      run "$(lane_name "$version" -dotnet)" "${DOTNET_TESTS[@]}" "$@"
  done <<< "$cpythons"
fi
[ -n "${SKIP_DEBUG:-}" ] || run cpython-dbg test_refleaks.py "$@"
if [ -z "${SKIP_WHEELS:-}" ]; then
  started=$SECONDS
  scripts/build-wheels.sh
  echo "== release files built and checked ($((SECONDS - started)) s)"
fi
echo "== all passed ($((SECONDS / 60)) min $((SECONDS % 60)) s, set-up included)"
