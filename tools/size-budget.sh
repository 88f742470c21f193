#!/usr/bin/env bash
# Every package carries the engine, and the engine carries the uninstaller:
# fails when either grows past its limit. The limits stop growth; the goals
# below them are where the programs are headed.
#   tools/size-budget.sh [DIST]
set -euo pipefail
dist="${1:-dist}"
status=0
check() {
  local file="$dist/$1" limit=$2 goal=$3 size
  size=$(stat -c %s "$file")
  printf '%-14s %9d bytes  limit %9d  goal %9d\n' "$1" "$size" "$limit" "$goal"
  if ((size > limit)); then
    echo "$1 is past its size limit" >&2
    status=1
  fi
}
# The uninstaller inside the engine is packed; what is left to win back is
# the installer's core that the uninstaller still carries.
check kvosetup.exe $((2000 * 1024)) $((1500 * 1024))
check kvouninst.exe $((760 * 1024)) $((400 * 1024))
exit $status
