# Sourced by the benchmarks that time 32-bit programs under Wine.

# Translated code says nothing about speed: refuse rather than print figures.
require_native_i386() {
  if [[ "$(tools/i386.sh mode || true)" != native ]]; then
    echo "32-bit code runs emulated on this machine: timings are not comparable" >&2
    exit 1
  fi
}

# A prefix of its own under WORK, made once, with a fresh Wine server kept on
# one core for the whole run and stopped when the script ends.
start_bench_prefix() {
  export WINEPREFIX="$1/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$1"
  if [[ ! -f "$WINEPREFIX/.kvo-bench-ready" ]]; then
    wineboot -i >/dev/null 2>&1
    touch "$WINEPREFIX/.kvo-bench-ready"
  fi
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  taskset -c 0 wineserver -p
  trap 'wineserver -k 2>/dev/null || true' EXIT
}
