#!/usr/bin/env bash
# Builds, installs and runs the whole test suite under PyPy 3.9 and CPython,
# then the reference-leak tests on Debian's debug CPython.  Extra arguments
# go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
WITH_DEBUG=1 scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}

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
run pypy --ignore=test_refleaks.py "$@"
run cpython --ignore=test_refleaks.py "$@"
run cpython-dbg test_refleaks.py "$@"
