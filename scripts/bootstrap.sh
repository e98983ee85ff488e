#!/usr/bin/env bash
# Prepares a fresh Debian machine and the virtual environments that the
# walkthrough, the tests and the benchmarks run in:
#   .venv/pypy         PyPy 3.9 (Debian's pypy3)
#   .venv/cpython      CPython 3.11 (python3.11 on the path, else Debian's)
#   .venv/cpython-dbg  Debian's debug CPython 3.11 (python3.11d), for the
#                      reference-leak tests; only with WITH_DEBUG=1
# Each gets pytest and the tools from PyPI (CPython also mypy, for the stub
# check), the platform stand-in (standin/) and this package: a wheel built
# with `pip wheel .` into build/wheels/<venv>, then installed from there.
# Every tool from PyPI, build back-ends included, is pinned by
# constraints.txt.
# Environment: VENV_ROOT (default .venv), TRELVOX_SANITIZE=ON for an
# ASan+UBSan build, SKIP_PYPY=1 / SKIP_CPYTHON=1 to build just one,
# WITH_DEBUG=1 to build the debug environment as well.
# Compiler warnings are errors here (TRELVOX_WERROR=ON unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venvs=${VENV_ROOT:-$root/.venv}

need=()
command -v pypy3 >/dev/null || need+=(pypy3)
[ -d /usr/include/pypy3.9 ] || need+=(pypy3-dev)
dpkg -s pypy3-venv >/dev/null 2>&1 || need+=(pypy3-venv)
command -v c++ >/dev/null || need+=(g++)
command -v cc >/dev/null || need+=(gcc)
command -v python3.11 >/dev/null || need+=(python3.11 python3.11-venv python3.11-dev)
if [ -n "${WITH_DEBUG:-}" ]; then
  [ -x /usr/bin/python3.11d ] || need+=(python3.11-dbg)
  [ -d /usr/include/python3.11d ] || need+=(libpython3.11-dbg)
  dpkg -s python3.11-venv >/dev/null 2>&1 || need+=(python3.11-venv)
fi
# The Windows build (scripts/build-windows.sh, tests/test_windows_build.py).
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  sudo_=""; [ "$(id -u)" = 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${need[@]}" >/dev/null
fi

# pip honours these in every call and in the isolated build environments
# (newer pips read the build environments' pins from the second only).
export PIP_CONSTRAINT=$root/constraints.txt PIP_BUILD_CONSTRAINT=$root/constraints.txt
export TRELVOX_WERROR=${TRELVOX_WERROR:-ON}

make_venv() {  # name interpreter [extra tools]
  local dir=$venvs/$1 wheels=$root/build/wheels/$1
  if [ ! -x "$dir/bin/python" ]; then
    echo "== creating $dir"
    "$2" -m venv "$dir"
    "$dir/bin/python" -m pip install -q --upgrade pip
  fi
  echo "== installing into $dir"
  "$dir/bin/python" -m pip install -q pytest hypothesis "${@:3}"
  "$dir/bin/python" -m pip install -q "$root/standin"
  rm -rf "$wheels"
  SKBUILD_BUILD_DIR="$root/build/$1${TRELVOX_SANITIZE:+-$TRELVOX_SANITIZE}" \
    "$dir/bin/python" -m pip wheel -q --no-deps -w "$wheels" "$root"
  "$dir/bin/python" -m pip install -q --force-reinstall --no-deps "$wheels"/trelvox_computer-*.whl
}

[ -n "${SKIP_PYPY:-}" ] || make_venv pypy pypy3
[ -n "${SKIP_CPYTHON:-}" ] || make_venv cpython python3.11 mypy
if [ -n "${WITH_DEBUG:-}" ]; then
  # The debug interpreter reports pip's own unclosed files: not ours to see.
  PYTHONWARNINGS=ignore make_venv cpython-dbg /usr/bin/python3.11d
  "$venvs/cpython-dbg/bin/python" -c "import sys; sys.gettotalrefcount"
fi
