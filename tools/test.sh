#!/usr/bin/env bash
# Sets everything up and runs every test: the native unit tests (with
# AddressSanitizer and UBSan) and the end-to-end tests of the real engine
# under Wine. Prints how long each stage took.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=$SECONDS
stage() {
  echo "== $1"
  stage_start=$SECONDS
}
stage_done() {
  echo "== $1 took $((SECONDS - stage_start)) s"
}

stage "setting up"
tools/install-deps.sh
echo "32-bit programs run here: $(tools/i386.sh mode)"
tests/tools/i386_twice.sh
stage_done "setting up"

stage "include layering"
tools/check-includes.py
stage_done "include layering"

stage "building"
tools/build.sh all
tools/size-budget.sh
stage_done "building"

stage "unit tests"
ctest --test-dir build/native --output-on-failure -j"$(nproc)"
stage_done "unit tests"

stage "definition checks"
tests/tools/kvocheck_examples.sh build/native/kvocheck
tests/tools/authoring_examples.sh
stage_done "definition checks"

stage "end-to-end tests under Wine"
python3 tests/e2e/run_e2e.py --dist dist --work build/e2e
# The Windows build of the checker, in the harness's prefix.
WINEPREFIX="$PWD/build/e2e/prefix" WINEDEBUG=-all tests/tools/kvocheck_examples.sh wine dist/kvocheck.exe
stage_done "end-to-end tests under Wine"
echo "== all stages took $SECONDS s"
