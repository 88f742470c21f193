#!/usr/bin/env bash
# Builds both ways: native (core, fakes, unit tests) and Windows (dist/).
#   tools/build.sh [native|windows|all]
set -euo pipefail
cd "$(dirname "$0")/.."
what="${1:-all}"
jobs="$(nproc)"

# Work trees of this repository share one compiler cache: paths below the
# checkout are hashed relative to it.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

if [[ "$what" == native || "$what" == all ]]; then
  cmake -S . -B build/native -DCMAKE_BUILD_TYPE=Debug "${launcher[@]}" >/dev/null
  cmake --build build/native -j"$jobs"
fi
if [[ "$what" == windows || "$what" == all ]]; then
  cmake --no-warn-unused-cli -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
  cmake --build build/windows -j"$jobs"
fi
