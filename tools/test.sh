#!/usr/bin/env bash
# Sets everything up and runs every test: the native unit tests (with
# AddressSanitizer and UBSan) and the end-to-end tests of the real engine
# under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh all

echo "== unit tests"
ctest --test-dir build/native --output-on-failure -j"$(nproc)"

echo "== end-to-end tests under Wine"
python3 tests/e2e/run_e2e.py --dist dist --work build/e2e
