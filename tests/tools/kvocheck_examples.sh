#!/usr/bin/env bash
# kvocheck over every example package (each must be clean, even with
# --strict) and over a broken package (its errors with their line numbers,
# exit code 2).
#   tests/tools/kvocheck_examples.sh [COMMAND...]
# COMMAND runs the checker; build/native/kvocheck by default, or for
# example "wine dist/kvocheck.exe" (its paths then read with backslashes).
set -uo pipefail
cd "$(dirname "$0")/../.."
checker=("$@")
[[ ${#checker[@]} -eq 0 ]] && checker=(build/native/kvocheck)
# Through a file: a wine server that the checker starts keeps a pipe open.
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
run() {
  "${checker[@]}" "$@" >"$out"
  local code=$?
  tr -d '\r' <"$out" | tr '\\' '/'
  return $code
}

failed=0
for example in examples/*; do
  output="$(run --strict "$example")"
  code=$?
  if [[ $code -ne 0 || -n "$output" ]]; then
    echo "FAIL kvocheck $example (exit $code): $output"
    failed=1
  else
    echo "PASS kvocheck $example"
  fi
done
output="$(run tests/kvocheck/broken)"
code=$?
if [[ $code -ne 2 ]] || ! diff -u tests/kvocheck/broken.expected <(printf '%s\n' "$output"); then
  echo "FAIL kvocheck tests/kvocheck/broken (exit $code)"
  failed=1
else
  echo "PASS kvocheck tests/kvocheck/broken"
fi
exit $failed
