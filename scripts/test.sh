#!/usr/bin/env bash
# Builds, installs and runs the tests on every lane:
#   pypy, cpython     the whole suite, on our Python stand-in bridge
#   cpython-dotnet    the end-to-end tests (tests/end_to_end.txt), on the real
#                     bridge (pythonnet on Mono) against installations whose
#                     assemblies are compiled from C#; a test that relies on
#                     the Python stand-in's hooks skips there, saying why
#   cpython-dbg       the reference-leak tests, on Debian's debug CPython
# Extra arguments go to pytest on every lane. SKIP_PYPY=1, SKIP_CPYTHON=1,
# SKIP_DOTNET=1 and SKIP_DEBUG=1 leave lanes out (their builds as well).
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_DEBUG=$([ -n "${SKIP_DEBUG:-}" ] || echo 1) scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}
mapfile -t DOTNET_TESTS < <(grep -v '^#' tests/end_to_end.txt)

run() {  # venv pytest-arguments...
  local v=$1
  shift
  echo "== tests under $v"
  # Run from the tests folder so the installed package, not src/, is imported.
  # pytest's 5 (no test ran) is a failure like any other non-zero status.
  local status=0
  (cd tests && "$venvs/$v/bin/python" -m pytest -q "$@") || status=$?
  [ "$status" = 0 ] || { echo "== tests under $v failed ($status)"; exit 1; }
}

# Reference counts mean something only on the debug interpreter: the leak
# tests run there, and only there.
[ -n "${SKIP_PYPY:-}" ] || run pypy --ignore=test_refleaks.py "$@"
[ -n "${SKIP_CPYTHON:-}" ] || run cpython --ignore=test_refleaks.py "$@"
[ -n "${SKIP_DOTNET:-}" ] || run cpython-dotnet "${DOTNET_TESTS[@]}" "$@"
[ -n "${SKIP_DEBUG:-}" ] || run cpython-dbg test_refleaks.py "$@"
