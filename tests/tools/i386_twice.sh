#!/usr/bin/env bash
# Running the 32-bit set-up again changes nothing: same mode, same binfmt_misc
# entry, same apt sources.
set -euo pipefail
cd "$(dirname "$0")/../.."

state() {
  tools/i386.sh mode
  cat /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null || echo "no binfmt entry"
  cat /etc/apt/sources.list.d/kvo-bookworm-backports.sources 2>/dev/null || echo "no backports entry"
}

before="$(state)"
tools/i386.sh ensure >/dev/null
after="$(state)"
if [[ "$before" == "$after" ]]; then
  echo "The 32-bit set-up run again changed nothing."
else
  diff <(echo "$before") <(echo "$after") || true
  echo "The 32-bit set-up run again changed the state above." >&2
  exit 1
fi
