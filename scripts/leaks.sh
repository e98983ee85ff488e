#!/usr/bin/env bash
# scripts/leaks.sh [PYTEST ARGS]: reference-leak check on a debug CPython.
# Builds the module for Debian's debug interpreter (python3.11d, which has
# sys.gettotalrefcount and checks the C API's use with assertions) in
# .venv/cpython-dbg, then runs tests/test_refleaks.py there: every
# function's main and failure paths, repeated, must keep the total reference
# count flat.  scripts/test.sh runs the same.  Extra arguments go to pytest
# (-k solve, say).  Environment: VENV_ROOT (default .venv).
set -euo pipefail
cd "$(dirname "$0")/.."
venvs=${VENV_ROOT:-$(pwd)/.venv}
SKIP_PYPY=1 SKIP_CPYTHON=1 SKIP_DOTNET=1 WITH_DEBUG=1 scripts/bootstrap.sh
echo "== reference counts"
cd tests
exec "$venvs/cpython-dbg/bin/python" -m pytest -q test_refleaks.py "$@"
