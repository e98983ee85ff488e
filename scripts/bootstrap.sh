#!/usr/bin/env bash
# Prepares a fresh Debian machine and the virtual environments that the
# walkthrough, the tests and the benchmarks run in:
#   .venv/pypy                PyPy 3.9 (Debian's pypy3), with the stand-in bridge
#   .venv/cpython3.X          CPython 3.9, 3.10, 3.12 and 3.13 (pyenv's, see
#   .venv/cpython             scripts/lanes.sh), and CPython 3.11 (pyenv's, else
#                             Debian's), with the stand-in bridge
#   .venv/cpython3.X-dotnet   CPython 3.12 and 3.13, and 3.11 (.venv/cpython-dotnet),
#                             with the real bridge: pythonnet on Debian's Mono
#                             (mono-devel, whose mcs compiles the suite's
#                             stand-in assemblies)
#   .venv/cpython-dbg         Debian's debug CPython 3.11 (python3.11d), with the
#                             stand-in bridge, for the reference-leak tests; only
#                             with WITH_DEBUG=1
# Each gets pytest and the tools from PyPI (CPython also mypy, for the stub
# check, and dask and distributed, for the batch runner on a Dask cluster),
# the platform stand-in (standin/: trelvox_standin and pythoncom, plus the
# stand-in clr in standin/clr/ except where pythonnet is) and this package
# with its dependencies: a wheel built with `pip wheel .` into
# build/wheels/<venv>, then installed from there. Every tool from PyPI,
# build back-ends included, is pinned by constraints.txt.
# Environment: VENV_ROOT (default .venv), TRELVOX_SANITIZE=ON for an
# ASan+UBSan build, SKIP_PYPY=1 / SKIP_CPYTHON=1 / SKIP_DOTNET=1 to leave
# environments out, CPYTHON_VERSIONS to pick CPython releases (default all
# five), WITH_DEBUG=1 to build the debug environment as well. A CPython
# release that the machine lacks is skipped, and is an error under CI.
# Compiler warnings are errors here (TRELVOX_WERROR=ON unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venvs=${VENV_ROOT:-$root/.venv}
. scripts/lanes.sh

need=()
command -v pypy3 >/dev/null || need+=(pypy3)
[ -d /usr/include/pypy3.9 ] || need+=(pypy3-dev)
dpkg -s pypy3-venv >/dev/null 2>&1 || need+=(pypy3-venv)
command -v c++ >/dev/null || need+=(g++)
command -v cc >/dev/null || need+=(gcc)
command -v python3.11 >/dev/null || need+=(python3.11 python3.11-venv python3.11-dev)
if [ -z "${SKIP_DOTNET:-}" ]; then
  dpkg -s mono-devel >/dev/null 2>&1 || need+=(mono-devel)
fi
if [ -n "${WITH_DEBUG:-}" ]; then
  [ -x /usr/bin/python3.11d ] || need+=(python3.11-dbg)
  [ -d /usr/include/python3.11d ] || need+=(libpython3.11-dbg)
  dpkg -s python3.11-venv >/dev/null 2>&1 || need+=(python3.11-venv)
fi
# The catch-all check on each C++ runtime (tests/test_exit_safety.py).
command -v clang++ >/dev/null || need+=(clang)
[ -n "$(ls -d /usr/lib/llvm-*/include/c++/v1 2>/dev/null)" ] || need+=(libc++-dev libc++abi-dev)
# The Windows build (scripts/build-windows.sh, tests/test_windows_build.py),
# loaded under Wine.
command -v x86_64-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
dpkg -s wine64 >/dev/null 2>&1 || need+=(wine64)
# auditwheel's (scripts/build-wheels.sh).
command -v patchelf >/dev/null || need+=(patchelf)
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

make_venv() {  # name interpreter bridge(standin|pythonnet) [extra tools]
  local dir=$venvs/$1 wheels=$root/build/wheels/$1 bridge=$root/standin/clr
  if [ ! -x "$dir/bin/python" ]; then
    echo "== creating $dir"
    "$2" -m venv "$dir"
    "$dir/bin/python" -m pip install -q --upgrade pip
  fi
  echo "== installing into $dir"
  [ "$3" = standin ] || bridge=$3
  "$dir/bin/python" -m pip install -q pytest hypothesis "${@:4}"
  # setuptools' build folders would carry files of an earlier layout along.
  rm -rf "$root/standin/build" "$root/standin/clr/build"
  "$dir/bin/python" -m pip install -q "$root/standin"
  # After the stand-in, in a call of its own: replacing an older stand-in
  # that still carried clr.py must not take the bridge's clr.py with it.
  if [ "$3" = standin ]; then
    "$dir/bin/python" -m pip install -q --force-reinstall --no-deps "$bridge"
  else
    "$dir/bin/python" -m pip install -q "$bridge"
  fi
  if [ "$3" = pythonnet ]; then  # its clr.py, not ours, must be the one there
    "$dir/bin/python" -c "import importlib.util as u, sys
spec = u.find_spec('clr')
sys.exit(spec is None or 'trelvox_standin' in open(spec.origin).read())" ||
      "$dir/bin/python" -m pip install -q --force-reinstall --no-deps pythonnet
  fi
  rm -rf "$wheels"
  SKBUILD_BUILD_DIR="$root/build/$1${TRELVOX_SANITIZE:+-$TRELVOX_SANITIZE}" \
    "$dir/bin/python" -m pip wheel -q --no-deps -w "$wheels" "$root"
  # Without --no-deps: the package's own dependencies (tqdm) come with it.
  "$dir/bin/python" -m pip install -q --force-reinstall "$wheels"/trelvox_computer-*.whl
}

[ -n "${SKIP_PYPY:-}" ] || make_venv pypy pypy3 standin
if [ -z "${SKIP_CPYTHON:-}" ] || [ -z "${SKIP_DOTNET:-}" ]; then
  cpythons=$(available_cpythons)
  while read -r version python; do
    [ -n "$version" ] || continue
    [ -n "${SKIP_CPYTHON:-}" ] ||
      make_venv "$(lane_name "$version")" "$python" standin mypy dask distributed
    [ -n "${SKIP_DOTNET:-}" ] || ! has_dotnet_lane "$version" ||
      make_venv "$(lane_name "$version" -dotnet)" "$python" pythonnet
  done <<< "$cpythons"
fi
if [ -n "${WITH_DEBUG:-}" ]; then
  # The debug interpreter reports pip's own unclosed files: not ours to see.
  PYTHONWARNINGS=ignore make_venv cpython-dbg /usr/bin/python3.11d standin
  "$venvs/cpython-dbg/bin/python" -c "import sys; sys.gettotalrefcount"
fi
