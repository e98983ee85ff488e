#!/usr/bin/env bash
# write-only-in.sh DIR COMMAND...: runs COMMAND in a private mount namespace
# where every file system but DIR (and /dev, /proc, /sys) is read-only, so
# whatever the command does it cannot change files outside DIR.  Where the
# kernel refuses a mount namespace (no CAP_SYS_ADMIN), it says so and runs
# COMMAND as it is: the fuzz harness confines itself in any case.
set -euo pipefail
dir=$(realpath "$1")
shift
if [ -z "${NO_MOUNT_NAMESPACE:-}" ] && unshare -m --propagation private true 2>/dev/null; then
  exec unshare -m --propagation private bash -c '
    set -euo pipefail
    dir=$1; shift
    mount --bind "$dir" "$dir"
    while read -r _ point _; do
      point=$(printf "%b" "$point")
      case "$point" in
        "$dir" | /dev | /dev/* | /proc | /proc/* | /sys | /sys/*) continue ;;
      esac
      mount -o remount,bind,ro "$point" 2>/dev/null || true
    done < <(cat /proc/self/mounts)
    if touch /.write-only-in-probe 2>/dev/null; then
      rm -f /.write-only-in-probe
      echo "write-only-in: / stayed writable" >&2
      exit 70
    fi
    exec "$@"' write-only-in "$dir" "$@"
fi
echo "write-only-in: no mount namespace here; relying on the harness's own confinement" >&2
exec "$@"
