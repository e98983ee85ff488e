#!/usr/bin/env bash
# Cross-compiles the module for PyPy 3.9 on 64-bit Windows with Debian's
# mingw-w64, into build/windows/dist/trelvox_computer/: the extension
# (trelvox_core.pypy39-pp73-win_amd64.pyd) with the package's Python files
# beside it, ready to be copied into a PyPy's site-packages.
#
# PyPy's headers are the same on every platform, so the local pypy3-dev's
# serve. The import library of libpypy3.9-c.dll is made with dlltool from
# the C API that the local libpypy3.9-c.so exports (the same cpyext layer).
# Running it again rebuilds only what changed.
# Environment: TRELVOX_WINDOWS_BUILD (default build/windows), JOBS (2).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${TRELVOX_WINDOWS_BUILD:-$root/build/windows}
mingw=x86_64-w64-mingw32

need=()
command -v $mingw-g++-posix >/dev/null || need+=(g++-mingw-w64-x86-64-posix)
command -v $mingw-dlltool >/dev/null || need+=(binutils-mingw-w64-x86-64)
command -v pypy3 >/dev/null || need+=(pypy3)
[ -d /usr/include/pypy3.9 ] || need+=(pypy3-dev)
command -v cmake >/dev/null || need+=(cmake)
command -v nm >/dev/null || need+=(binutils)
if [ ${#need[@]} -gt 0 ]; then
  echo "== installing ${need[*]}"
  sudo_=""; [ "$(id -u)" = 0 ] || sudo_=sudo
  $sudo_ apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_ apt-get install -y -qq "${need[@]}" >/dev/null
fi

# The headers, and the Windows suffix: the local one's ABI tag
# (.pypy39-pp73-) with PyPy's Windows platform tag.
info=$(pypy3 -c '
import sysconfig
tag = sysconfig.get_config_var("EXT_SUFFIX").split("-")[:2]
print("-".join(tag + ["win_amd64.pyd"]))
print(sysconfig.get_paths()["include"])')
suffix=${info%%$'\n'*} include=${info#*$'\n'}
pypy_so=$(ldd "$(readlink -f "$(command -v pypy3)")" | awk '$1 ~ /^libpypy3\.9-c\.so/ { print $3 }')
[ -f "$pypy_so" ] || { echo "libpypy3.9-c.so not found (ldd of pypy3)" >&2; exit 1; }

# The import library: every C-API function (T) and datum (B, D, R: type
# objects, exception classes) that PyPy exports; data only through __imp_.
mkdir -p "$out"
{
  echo 'LIBRARY "libpypy3.9-c.dll"'
  echo 'EXPORTS'
  nm -D --defined-only "$pypy_so" |
    awk '$3 ~ /^_?Py/ { print $3 ($2 == "T" ? "" : " DATA") }' | LC_ALL=C sort
} > "$out/libpypy3.9-c.def.new"
if ! cmp -s "$out/libpypy3.9-c.def.new" "$out/libpypy3.9-c.def" || [ ! -f "$out/libpypy3.9-c.dll.a" ]; then
  echo "== import library of libpypy3.9-c.dll ($(($(wc -l < "$out/libpypy3.9-c.def.new") - 2)) symbols)"
  mv "$out/libpypy3.9-c.def.new" "$out/libpypy3.9-c.def"
  (cd "$out" && $mingw-dlltool -d libpypy3.9-c.def -l libpypy3.9-c.dll.a)
else
  rm "$out/libpypy3.9-c.def.new"
fi

echo "== building $suffix"
cmake -S "$root" -B "$out/cmake" --toolchain "$root/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DTRELVOX_PY_INCLUDE="$include" -DTRELVOX_EXT_SUFFIX="$suffix" \
  -DTRELVOX_PY_LIBRARY="$out/libpypy3.9-c.dll.a" >/dev/null
cmake --build "$out/cmake" -j "${JOBS:-2}"
rm -rf "$out/dist"
cmake --install "$out/cmake" --prefix "$out/dist" >/dev/null
echo "== $out/dist/trelvox_computer/trelvox_core$suffix"
