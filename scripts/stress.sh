#!/usr/bin/env bash
# scripts/stress.sh: the memory soak and the thread run.
#   stress/soak.py     on PyPy: 1,000,000 calls of the functions that run
#                      without the disk, then 10,000 full solves, each part
#                      after a warm-up of its own; resident memory must grow
#                      by less than 5 MB over each.
#   stress/threads.py  on PyPy and CPython: 8 threads calling the module
#                      while another solves in a loop for 20 s (no crash, no
#                      deadlock, a solution from every solve), then two
#                      solvers at once for 5 s (no crash).
# Extra arguments go to soak.py (--calls, --solves, --limit-mb, --warmup-...).
# Environment: VENV_ROOT (default .venv).
set -euo pipefail
cd "$(dirname "$0")/.."
SKIP_DOTNET=1 CPYTHON_VERSIONS=3.11 scripts/bootstrap.sh
venvs=${VENV_ROOT:-$(pwd)/.venv}
status=0
echo "== memory soak (PyPy)"
nice -n 10 "$venvs/pypy/bin/python" stress/soak.py "$@" || status=1
for v in pypy cpython; do
  [ -x "$venvs/$v/bin/python" ] || continue
  echo "== threads ($v)"
  nice -n 10 "$venvs/$v/bin/python" stress/threads.py || status=1
done
exit $status
