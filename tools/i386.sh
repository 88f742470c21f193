#!/usr/bin/env bash
# How this machine runs 32-bit Linux programs (Wine's 32-bit loader among
# them): natively, or through QEMU's user-mode emulator registered with the
# kernel's binfmt_misc, for kernels booted without 32-bit emulation.
#
#   tools/i386.sh mode     prints "native" or "emulated"; exit 1 when 32-bit
#                          programs do not run at all
#   tools/i386.sh ensure   as root: makes 32-bit programs run, registering the
#                          emulator only when the native way fails, or always
#                          with KVO_EMULATE_I386=1; prints the mode. Running it
#                          again changes nothing.
#
# The registration lasts until the machine restarts. To remove it by hand:
#   echo -1 > /proc/sys/fs/binfmt_misc/qemu-i386
#
# Needs libc6:i386 (wine32:i386 brings it) for its test program.
set -euo pipefail

binfmt=/proc/sys/fs/binfmt_misc
entry="$binfmt/qemu-i386"
probe=/lib/ld-linux.so.2
# i386 ELF executables and shared objects (e_type 2 or 3), as the kernel's
# own loader would take them.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# Debian 12's own QEMU (7.2) takes about 50 s to start each 32-bit process.
min_qemu_major=8

fail() {
  echo "tools/i386.sh: $*" >&2
  exit 1
}

runs_32bit() {
  [[ -x "$probe" ]] && "$probe" --version >/dev/null 2>&1
}

registered() {
  [[ -f "$entry" ]] && head -n1 "$entry" | grep -qx enabled
}

mode() {
  runs_32bit || return 1
  if registered; then echo emulated; else echo native; fi
}

# The archive address of the system's own Debian entry, deb822 or one-line.
debian_archive() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$f" ]] || continue
    awk '/^URIs:/ {uri=$2} /^Suites:/ && / bookworm( |$)/ {print uri; exit}' "$f"
  done | head -n1 | grep . && return
  cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
    awk '$1 == "deb" && $0 ~ / bookworm / {for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {print $i; exit}}' |
    head -n1 | grep .
}

qemu_binary() {
  local q
  for q in /usr/bin/qemu-i386-static /usr/bin/qemu-i386; do
    [[ -x "$q" ]] && { echo "$q"; return; }
  done
  return 1
}

qemu_is_recent() {
  local major
  major="$("$1" --version 2>/dev/null | sed -n 's/.*version \([0-9]*\)\..*/\1/p' | head -n1)"
  [[ -n "$major" && "$major" -ge "$min_qemu_major" ]]
}

install_qemu() {
  local q
  if q="$(qemu_binary)" && qemu_is_recent "$q"; then return; fi
  local list=/etc/apt/sources.list.d/kvo-bookworm-backports.sources archive
  if [[ ! -f "$list" ]]; then
    archive="$(debian_archive)" ||
      fail "no Debian bookworm entry in apt's sources to take the archive address from; add the bookworm-backports suite by hand and run this again"
    printf 'Types: deb\nURIs: %s\nSuites: bookworm-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$archive" >"$list"
    echo "Added the bookworm-backports suite ($list)"
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends -t bookworm-backports qemu-user-static >/dev/null ||
    fail "could not install qemu-user-static from bookworm-backports"
  q="$(qemu_binary)" || fail "qemu-user-static is installed but no qemu-i386 emulator was found"
  qemu_is_recent "$q" || fail "$q is older than QEMU $min_qemu_major, which starts 32-bit programs far too slowly"
}

register() {
  local q
  q="$(qemu_binary)"
  if [[ ! -f "$binfmt/register" ]]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
      fail "binfmt_misc is not mounted at $binfmt and mounting it failed (needs root and a kernel with binfmt_misc)"
  fi
  # With the F flag the kernel holds the interpreter open: an entry made for
  # an emulator that has since been replaced is made anew.
  if [[ -f "$entry" ]]; then
    if grep -qx "interpreter $q" "$entry" && registered; then return; fi
    echo -1 >"$entry" || fail "could not remove the stale entry $entry"
  fi
  printf ':qemu-i386:M::%s:%s:%s:FC' "$magic" "$mask" "$q" >"$binfmt/register" ||
    fail "the kernel refused the binfmt_misc entry for $q (needs root)"
  echo "Registered $q for i386 programs ($entry)"
}

ensure() {
  if [[ "${KVO_EMULATE_I386:-0}" != 1 ]] && runs_32bit; then
    mode
    return
  fi
  [[ "$(id -u)" == 0 ]] || fail "32-bit programs do not run here; registering QEMU's emulator for them needs root"
  [[ -x "$probe" ]] || fail "$probe is missing: install libc6:i386 (wine32:i386 brings it) first"
  install_qemu
  register
  runs_32bit ||
    fail "32-bit programs still do not run through $(qemu_binary); see $entry and 'dmesg'"
  mode
}

case "${1:-}" in
  mode) mode || { echo "none"; exit 1; } ;;
  ensure) ensure ;;
  *) echo "usage: tools/i386.sh mode|ensure" >&2; exit 2 ;;
esac
