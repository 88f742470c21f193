#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12, as root, when missing.
#   tools/install-deps.sh [--fuzz]
set -euo pipefail

# The fonts stand in under Wine for the Windows fonts that the languages ask
# for (Arial and the East Asian ones). osslsigncode and openssl sign the test
# package that the end-to-end tests install.
packages=(cmake make g++ googletest libgtest-dev python3 g++-mingw-w64-i686-posix wine wine64 wine32:i386 xvfb
          fonts-liberation fonts-wqy-zenhei ccache osslsigncode openssl)
[[ "${1:-}" == "--fuzz" ]] && packages+=(clang)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "Installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Wine's 32-bit loader needs a kernel that runs 32-bit code, or QEMU's
# emulator in its place.
"$(dirname "$0")/i386.sh" ensure >/dev/null
