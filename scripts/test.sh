#!/usr/bin/env bash
# Builds, installs and runs the whole test suite under PyPy 3.9 and CPython.
# Extra arguments go to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}
status=0
for v in pypy cpython; do
  [ -x "$venvs/$v/bin/python" ] || continue
  echo "== tests under $v"
  # Run from the tests folder so the installed package, not src/, is imported.
  (cd tests && "$venvs/$v/bin/python" -m pytest -q -p no:cacheprovider "$@") || status=$?
  # pytest's 5 means no test ran: a failure here.
  [ "$status" = 0 ] || { echo "== tests under $v failed ($status)"; exit 1; }
done
