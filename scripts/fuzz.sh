#!/usr/bin/env bash
# scripts/fuzz.sh [CALLS]: the long fuzz run.  CALLS hostile calls (default
# 200000) of all the module's functions, first under an ASan+UBSan build on
# CPython, then under the release build on PyPy.  Each run is confined to a
# fresh folder (and, where the kernel allows, everything else is read-only
# for it); the confinement's own test runs first.  Passes only when neither
# run crashed, printed a sanitizer report or recorded a failing call.
# Environment: VENV_ROOT (release venvs, default .venv), ASAN_VENV_ROOT
# (default $VENV_ROOT-asan), FUZZ_SEED (default random), FUZZ_DIR (default
# a new folder under /tmp; kept when a run fails).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
calls=${1:-200000}
seed=${FUZZ_SEED:-$((RANDOM * 32768 + RANDOM))}
venvs=${VENV_ROOT:-$root/.venv}
asan_venvs=${ASAN_VENV_ROOT:-$venvs-asan}

need=()
command -v g++ >/dev/null || need+=(g++)
command -v unshare >/dev/null || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  sudo_=""; [ "$(id -u)" = 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${need[@]}" >/dev/null
fi
asan=$(gcc -print-file-name=libasan.so)
ubsan=$(gcc -print-file-name=libubsan.so)
[ -f "$asan" ] && [ -f "$ubsan" ] || { echo "fuzz: gcc has no libasan/libubsan" >&2; exit 1; }

echo "== release build for PyPy"
SKIP_CPYTHON=1 SKIP_DOTNET=1 VENV_ROOT=$venvs scripts/bootstrap.sh
echo "== ASan+UBSan build for CPython"
SKIP_PYPY=1 SKIP_DOTNET=1 CPYTHON_VERSIONS=3.11 VENV_ROOT=$asan_venvs TRELVOX_SANITIZE=ON \
  scripts/bootstrap.sh
"$asan_venvs/cpython/bin/python" - <<'PY'
import glob, importlib.util, os, sys
# Found, not imported: without the preloaded runtime the import would abort.
[folder] = importlib.util.find_spec("trelvox_computer").submodule_search_locations
[library] = glob.glob(os.path.join(folder, "trelvox_core*.so"))
if b"__asan_init" not in open(library, "rb").read():
    sys.exit("fuzz: %s is not an ASan build" % library)
PY

base=${FUZZ_DIR:-$(mktemp -d /tmp/trelvox-fuzz.XXXXXX)}
mkdir -p "$base"
base=$(realpath "$base")
# The stand-in's native library is built here, before anything is confined.
export TRELVOX_STANDIN_CACHE=$base/standin-cache
"$venvs/pypy/bin/python" -c "from trelvox_standin.installation import build_native_library as b; b()"

status=0
fuzz() {  # label python [env...]
  local label=$1 python=$2
  shift 2
  local dir=$base/$label log=$base/$label.log
  echo "== $label: confinement test"
  (cd tests && env "$@" "$python" -m pytest -q -p no:cacheprovider test_confinement.py) \
    || { echo "== $label: the confinement does not hold; not fuzzing"; status=1; return; }
  echo "== $label: $calls calls, seed $seed, in $dir (log: $log)"
  local rc=0
  (cd "$base" && nice -n 10 "$root/scripts/write-only-in.sh" "$base" \
     env PYTHONPATH="$root/tests" "$@" "$python" -X faulthandler -m harness.fuzz \
       --calls "$calls" --seed "$seed" --root "$dir") >"$log" 2>&1 || rc=$?
  grep -v '^  [0-9]* calls' "$log" | tail -n 25
  if [ "$rc" != 0 ] || grep -qE 'ERROR: (Address|Leak)Sanitizer|runtime error:|Fatal Python error|Fatal RPython error' "$log"; then
    echo "== $label: FAILED (exit status $rc)"
    [ -f "$dir/last-call.txt" ] && echo "   last call: $(tr -s ' ' < "$dir/last-call.txt" | cut -c1-300)"
    status=1
  else
    echo "== $label: passed"
    rm -rf "$dir"
  fi
}

fuzz cpython-asan "$asan_venvs/cpython/bin/python" \
  LD_PRELOAD="$asan $ubsan" ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
fuzz pypy "$venvs/pypy/bin/python"

[ "$status" = 0 ] && [ -z "${FUZZ_DIR:-}" ] && rm -rf "$base"
exit "$status"
