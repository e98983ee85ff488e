#!/usr/bin/env bash
# Runs the benchmarks under bench/ on PyPy 3.9 and on each CPython release
# (scripts/lanes.sh; CPYTHON_VERSIONS picks some), each in one process, and
# prints one table with the ratios and targets, and the CPython releases
# side by side against Cython; then the batch runner's throughput on PyPy
# and CPython 3.11 (bench/batch.py).
#   scripts/bench.sh [--quick] [--markdown FILE]
# --quick takes a tenth of the rounds (a smoke run; figures are rough).
# Builds what it needs first (scripts/bootstrap.sh, the floor extension of
# bench/floor into both environments, and bench/equivalents.py compiled by
# Cython for each, under build/cython-<venv>).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
venvs=${VENV_ROOT:-$root/.venv}
run_args=() report_args=() batch_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) run_args+=(--quick); batch_args+=(--delay 0.3) ;;
    --markdown) report_args+=(--markdown "$2"); shift ;;
    *) echo "usage: $0 [--quick] [--markdown FILE]" >&2; exit 2 ;;
  esac
  shift
done

SKIP_DOTNET=1 scripts/bootstrap.sh
# The floor extension's build and Cython come from PyPI: pinned.
export PIP_CONSTRAINT=$root/constraints.txt PIP_BUILD_CONSTRAINT=$root/constraints.txt
. scripts/lanes.sh
lanes=(pypy)
while read -r version _; do
  [ -z "$version" ] || lanes+=("$(lane_name "$version")")
done <<< "$(available_cpythons 2>/dev/null)"
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for v in "${lanes[@]}"; do
  echo "== floor extension into $v"
  SKBUILD_BUILD_DIR="$root/build/floor-$v" \
    "$venvs/$v/bin/python" -m pip install -q --force-reinstall --no-deps "$root/bench/floor"
done
for v in "${lanes[@]}"; do
  echo "== Cython-compiled equivalents for $v"
  py=$venvs/$v/bin/python out=$root/build/cython-$v
  mkdir -p "$out"
  # The plain-Python equivalents, compiled as they are under another name.
  cp bench/equivalents.py "$out/cython_equivalents.py"
  "$py" -m pip install -q cython
  "$py" -m cython -3 "$out/cython_equivalents.py" -o "$out/cython_equivalents.c"
  read -r include suffix < <("$py" -c \
    "import sysconfig; print(sysconfig.get_paths()['include'], sysconfig.get_config_var('EXT_SUFFIX'))")
  cc -O2 -fPIC -shared -I"$include" "$out/cython_equivalents.c" -o "$out/cython_equivalents$suffix"
done
for v in "${lanes[@]}"; do
  echo "== benchmarks under $v"
  # Outside the source tree, so the installed package is the one timed.
  (cd "$results" && PYTHONPATH=$root/build/cython-$v \
    "$venvs/$v/bin/python" "$root/bench/run.py" "$results/$v.json" ${run_args[@]+"${run_args[@]}"})
done
echo
reports=()
for v in "${lanes[@]}"; do reports+=("$results/$v.json"); done
"$venvs/${lanes[-1]}/bin/python" bench/report.py "${reports[@]}" ${report_args[@]+"${report_args[@]}"}
# Batch throughput: a solver of fixed duration over 1, 2 and 4 worker processes.
for v in pypy cpython; do
  [ -x "$venvs/$v/bin/python" ] || continue
  echo
  echo "== batch throughput under $v"
  (cd "$results" && "$venvs/$v/bin/python" "$root/bench/batch.py" ${batch_args[@]+"${batch_args[@]}"})
done
