#!/usr/bin/env bash
# Builds both ways: native (core, fakes, unit tests) and Windows (dist/).
#   tools/build.sh [native|windows|all]
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
jobs="$(nproc)"

if [[ "$what" == native || "$what" == all ]]; then
  cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug >/dev/null
  cmake --build build/native -j"$jobs"
fi
if [[ "$what" == windows || "$what" == all ]]; then
  cmake --no-warn-unused-cli -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/windows -j"$jobs"
fi
