#!/usr/bin/env bash
# Runs the definition-loader fuzz target for a bounded time.
#   bench/fuzz-definition.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"

tools/install-deps.sh --fuzz
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
  -DKVO_FUZZ=ON >/dev/null
cmake --build build/fuzz -j"$(nproc)" --target fuzz_definition

corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp examples/hello/KVOset.dat "$corpus/hello" 2>/dev/null || true
build/fuzz/fuzz_definition "$corpus" -max_total_time="$seconds" -max_len=65536 -timeout=10
