# The CPython lanes, sourced by scripts/bootstrap.sh, scripts/test.sh,
# scripts/bench.sh and scripts/build-wheels.sh.
#
# One lane per CPython release the package supports, each with the stand-in
# bridge (.venv/cpython3.X; 3.11's is .venv/cpython, the CPython of the
# stress runs and the fuzz); from 3.11, the first release that pythonnet
# 3.2.1 supports, a .NET lane beside it (.venv/cpython3.X-dotnet; 3.11's is
# .venv/cpython-dotnet). The interpreters are pyenv's
# ($(pyenv root)/versions/3.X.*/bin/python3, the newest patch release), else
# python3.X on the path. CPYTHON_VERSIONS picks some of them
# (CPYTHON_VERSIONS="3.11 3.13").
CPYTHON_VERSIONS=${CPYTHON_VERSIONS:-3.9 3.10 3.11 3.12 3.13}
DOTNET_FROM=3.11

# lane_name VERSION [-dotnet]
lane_name() {
  if [ "$1" = 3.11 ]; then echo "cpython${2:-}"; else echo "cpython$1${2:-}"; fi
}

# has_dotnet_lane VERSION: whether pythonnet runs on that release.
has_dotnet_lane() {
  [ "$(printf '%s\n' "$DOTNET_FROM" "$1" | sort -V | head -n 1)" = "$DOTNET_FROM" ]
}

# cpython_for VERSION: the interpreter's path, or nothing.
cpython_for() {
  local found=""
  if command -v pyenv >/dev/null; then
    found=$(ls -d "$(pyenv root)/versions/$1".*/bin/python3 2>/dev/null | sort -V | tail -n 1)
  fi
  if [ -z "$found" ]; then
    # Not a pyenv shim: it answers for versions pyenv does not have too.
    found=$(PATH=$(printf '%s' "$PATH" | tr ':' '\n' | grep -v '/shims$' | paste -sd:) \
      command -v "python$1" || true)
  fi
  echo "$found"
}

# available_cpythons: "VERSION INTERPRETER" for every version asked for that
# this machine has. A missing one is an error under CI, else skipped with a
# word on stderr.
available_cpythons() {
  local v python
  for v in $CPYTHON_VERSIONS; do
    python=$(cpython_for "$v")
    if [ -n "$python" ]; then
      echo "$v $python"
    elif [ -n "${CI:-}" ]; then
      echo "CPython $v not found (pyenv install $v, or python$v on the path)" >&2
      return 1
    else
      echo "== no CPython $v here (pyenv install $v): its lanes are skipped" >&2
    fi
  done
}
