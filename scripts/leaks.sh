#!/usr/bin/env bash
# scripts/leaks.sh [PYTEST ARGS]: reference-leak check on a debug CPython.
# Builds the module for Debian's debug interpreter (python3.11d, which has
# sys.gettotalrefcount and checks the C API's use with assertions) in a venv
# of its own, then runs tests/test_refleaks.py there: every function's main
# and failure paths, repeated, must keep the total reference count flat.
# Extra arguments go to pytest (-k solve, say).  Environment: VENV_ROOT
# (default .venv); the debug venv is $VENV_ROOT-dbg unless DEBUG_VENV says
# otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venv=${DEBUG_VENV:-${VENV_ROOT:-$root/.venv}-dbg}

need=()
command -v python3.11d >/dev/null || need+=(python3.11-dbg)
[ -d /usr/include/python3.11d ] || need+=(libpython3.11-dbg)
dpkg -s python3.11-venv >/dev/null 2>&1 || need+=(python3.11-venv)
command -v c++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  sudo_=""; [ "$(id -u)" = 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The debug interpreter reports pip's own unclosed files; not ours to see.
export PYTHONWARNINGS=ignore
if [ ! -x "$venv/bin/python" ]; then
  echo "== creating $venv"
  /usr/bin/python3.11d -m venv "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
fi
echo "== building for the debug interpreter into $venv"
"$venv/bin/python" -m pip install -q pytest hypothesis
"$venv/bin/python" -m pip install -q "$root/standin" "$root/standin/clr"
SKBUILD_BUILD_DIR="$root/build/cpython-dbg" \
  "$venv/bin/python" -m pip install -q --force-reinstall --no-deps "$root"
"$venv/bin/python" -c "import sys; sys.gettotalrefcount"

echo "== reference counts"
unset PYTHONWARNINGS
cd tests
exec "$venv/bin/python" -m pytest -q -p no:cacheprovider test_refleaks.py "$@"
