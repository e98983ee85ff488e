#!/usr/bin/env bash
# The main job: builds what is needed, then runs the walkthrough under PyPy
# 3.9 against a fresh stand-in installation in a temporary folder, through
# our Python stand-in bridge. TRELVOX_BRIDGE=pythonnet runs the same
# walkthrough under CPython 3.11 through the real bridge (pythonnet on
# Mono), against an installation whose assemblies are compiled from C#.
set -euo pipefail
cd "$(dirname "$0")/.."
venvs=${VENV_ROOT:-$(pwd)/.venv}
case "${TRELVOX_BRIDGE:-stand-in}" in
  stand-in|standin) SKIP_CPYTHON=1 SKIP_DOTNET=1 scripts/bootstrap.sh; python=$venvs/pypy/bin/python ;;
  pythonnet) SKIP_PYPY=1 SKIP_CPYTHON=1 CPYTHON_VERSIONS=3.11 scripts/bootstrap.sh
             python=$venvs/cpython-dotnet/bin/python ;;
  *) echo "TRELVOX_BRIDGE: 'stand-in' (the default) or 'pythonnet', not '$TRELVOX_BRIDGE'" >&2; exit 2 ;;
esac
cd examples
exec "$python" walkthrough.py "$@"
