#!/usr/bin/env bash
# The main job: builds what is needed, then runs the walkthrough under PyPy
# 3.9 against a fresh stand-in installation in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
SKIP_CPYTHON=1 scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}
cd examples
exec "$venvs/pypy/bin/python" walkthrough.py "$@"
