# Sourced by the benchmarks that time 32-bit programs under Wine.

# Translated code says nothing about speed: refuse rather than print figures.
require_native_i386() {
  if [[ "$(tools/i386.sh mode || true)" != native ]]; then
    echo "32-bit code runs emulated on this machine: timings are not comparable" >&2
    exit 1
  fi
}
