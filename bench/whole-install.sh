#!/usr/bin/env bash
# A whole silent install under Wine against the baselines and the installers
# a user would otherwise pick. One payload: 2,000 files of 4 KiB in 220 nested
# folders and five incompressible files of 20 MiB. Rows, interleaved round by
# round, pinned to one CPU with a warm wine server, medians of the rounds:
#   a  CopyFileW loop over the tree (with CreateDirectoryW), the baseline
#   b  kvosetup.exe /SILENT: the payload, a link, registry values, the
#      uninstall entry and the kept log
#   n  NSIS, compression off;  z  NSIS, its default compression
#   m  msiexec /qn with an MSI built by wixl
#   d  the uninstall of b;  r  its baseline, a DeleteFileW/RemoveDirectoryW loop
#   e  kvosetup.exe /SILENT with a payload of one byte (the engine's fixed
#      cost);  t  its baseline, a program that starts and exits
# Then the engine's peak working set for 2,000 and for 20,000 small files.
#   bench/whole-install.sh [ROUNDS]
#   bench/whole-install.sh --trial   runs every row once and prints no figures
#                                    (for machines that emulate 32-bit code)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh

trial=0
rounds="${1:-5}"
if [[ "$rounds" == --trial ]]; then
  trial=1
  rounds=1
else
  require_native_i386
fi

tools/install-deps.sh
missing_peers=()
for peer in nsis wixl; do
  dpkg-query -W -f='${Status}' "$peer" 2>/dev/null | grep -q "install ok installed" && continue
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$peer" >/dev/null 2>&1 ||
    missing_peers+=("$peer")
done
tools/build.sh windows >/dev/null

work="$PWD/build/bench-whole"
start_bench_prefix "$work"

drive="$WINEPREFIX/drive_c"
root="$drive/wb"
rm -rf "$root" "$drive/bench-nsis" "$drive/bench-nsisz" "$drive/bench-msi" "$drive/wb-copy"
mkdir -p "$root"
cp dist/wholebench.exe dist/kvosetup.exe dist/kvopack.exe "$root/"

python3 bench/whole_install_payload.py payload "$root" 2000 5
python3 bench/whole_install_payload.py definitions "$root"
wb() { taskset -c 0 wine 'C:\wb\wholebench.exe' "$@" | tr -d '\r'; }
# Prints the seconds of one timed command, or fails with its output.
timed() {
  local out
  out="$(wb time "$@")"
  grep -q '^exit 0$' <<<"$out" || { echo "failed: $* ($out)" >&2; return 1; }
  sed -n 's/^seconds //p' <<<"$out"
}
peak() { wb time "$@" | sed -n 's/^peak_working_set //p'; }

pack() {
  taskset -c 0 wine 'C:\wb\kvopack.exe' --engine 'C:\wb\kvosetup.exe' --out "C:\\wb\\$1\\setup.exe" \
    --definition "C:\\wb\\$1\\KVOset.dat" >/dev/null
  rm "$root/$1/KVOset.dat"
}
for package in kvo kvo-empty; do pack "$package"; done

program="$drive/Program Files (x86)/Bench App 1.0"
program_empty="$drive/Program Files (x86)/Bench Empty 1.0"
uninstall_key='HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL'
# The uninstall command of a package, as its entry gives it, split into
# arguments (its paths are quoted), with the switches of an unattended run.
uninstall_command() {
  wine reg query "$uninstall_key\\$1" /v UninstallString /reg:32 2>/dev/null | tr -d '\r' |
    sed -n 's/.*REG_SZ *//p' | python3 -c '
import re, sys
line = sys.stdin.read().strip().replace("\\\"", "\"")
print("\n".join(a or b for a, b in re.findall(r"\"([^\"]*)\"|(\S+)", line)))'
  printf '/AUTO\n/NS\n'
}
# The uninstaller's clean-up finishes after the uninstaller itself.
wait_gone() {
  for _ in $(seq 600); do [[ -e "$1" ]] || return 0; sleep 0.1; done
  echo "still there after the uninstall: $1" >&2
  return 1
}

peers=()
if [[ ! " ${missing_peers[*]} " =~ " nsis " ]]; then
  python3 bench/whole_install_peers.py nsis "$root" >"$root/bench.nsi"
  makensis -V1 -DCOMPRESS=off -DOUT="$root/nsis-setup.exe" -DDIR='C:\bench-nsis' "$root/bench.nsi" >/dev/null
  makensis -V1 -DCOMPRESS=default -DOUT="$root/nsisz-setup.exe" -DDIR='C:\bench-nsisz' "$root/bench.nsi" >/dev/null
  peers+=(n z)
fi
if [[ ! " ${missing_peers[*]} " =~ " wixl " ]]; then
  python3 bench/whole_install_peers.py wixl "$root" >"$root/bench.wxs"
  (cd "$root" && wixl -o bench.msi bench.wxs)
  peers+=(m)
fi

run_row() {
  case "$1" in
    a) timed 'C:\wb\wholebench.exe' copy 'C:\wb\kvo\payload' 'C:\wb-copy' ;;
    r) timed 'C:\wb\wholebench.exe' delete 'C:\wb-copy' ;;
    b) timed 'C:\wb\kvo\setup.exe' /SILENT ;;
    d) local -a command
       mapfile -t command < <(uninstall_command 'Bench App 1.0')
       timed "${command[@]}" && wait_gone "$program" >/dev/null ;;
    n) timed 'C:\wb\nsis-setup.exe' /S ;;
    z) timed 'C:\wb\nsisz-setup.exe' /S ;;
    m) timed msiexec /i 'C:\wb\bench.msi' /qn ;;
    e) timed 'C:\wb\kvo-empty\setup.exe' /SILENT ;;
    t) timed 'C:\wb\wholebench.exe' nothing ;;
  esac
}
# Puts the machine back between rounds, untimed.
reset_peers() {
  wb delete 'C:\bench-nsis' >/dev/null || true
  wb delete 'C:\bench-nsisz' >/dev/null || true
  [[ " ${peers[*]} " =~ " m " ]] && { wb time msiexec /x 'C:\wb\bench.msi' /qn >/dev/null || true; }
  local -a command
  if [[ -d "$program_empty" ]]; then
    mapfile -t command < <(uninstall_command 'Bench Empty 1.0')
    wb time "${command[@]}" >/dev/null
    wait_gone "$program_empty"
  fi
}

rows=(a b "${peers[@]}" d r e t)
results="$work/times.txt"
: >"$results"
# An untimed round first: starts Wine's services and fills the page cache.
for ((round = 0; round <= rounds; round++)); do
  for row in "${rows[@]}"; do
    seconds="$(run_row "$row")"
    ((round > 0)) && echo "$row $seconds" >>"$results"
  done
  reset_peers
done

# Peak working set: the same install with ten times as many small files.
peak_small="$(peak 'C:\wb\kvo\setup.exe' /SILENT)"
mapfile -t command < <(uninstall_command 'Bench App 1.0')
wb time "${command[@]}" >/dev/null
wait_gone "$program"
rm -rf "$root/kvo/payload"
python3 bench/whole_install_payload.py payload "$root" 20000 0
peak_large="$(peak 'C:\wb\kvo\setup.exe' /SILENT)"
wb time "${command[@]}" >/dev/null
wait_gone "$program"

if ((trial)); then
  echo "Every row ran (${rows[*]}; peak working sets measured); no figures: this was a trial run."
  [[ ${#missing_peers[@]} -eq 0 ]] || echo "Missing peers: ${missing_peers[*]}"
  exit 0
fi

python3 - "$results" "$peak_small" "$peak_large" "${missing_peers[*]}" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    row, seconds = line.split()
    times.setdefault(row, []).append(float(seconds))
median = {row: statistics.median(values) for row, values in times.items()}
labels = {"a": "CopyFileW loop", "b": "kvosetup /SILENT", "n": "NSIS, no compression", "z": "NSIS, default",
          "m": "msiexec /qn (wixl)", "d": "kvosetup uninstall", "r": "DeleteFileW loop",
          "e": "kvosetup, one byte", "t": "start and exit"}
for row, label in labels.items():
    if row in median:
        print(f"{row} {label:24} median {median[row]:.3f} s  runs {' '.join(f'{t:.3f}' for t in times[row])}")
def ratio(row, base, goal):
    if row in median:
        print(f"ratio {row}/{base} {median[row] / median[base]:.3f}  ({goal})")
ratio("b", "a", "goal: at most 1.10, stretch 1.00, below every peer")
for peer in "nzm":
    ratio(peer, "a", "a peer")
ratio("d", "r", "goal: at most 1.10")
ratio("e", "t", "goal: at most 2")
small, large = int(sys.argv[2]), int(sys.argv[3])
print(f"peak working set: 2,000 files {small / 1048576:.1f} MiB, 20,000 files {large / 1048576:.1f} MiB "
      f"(goal: at most a few MiB more)")
if sys.argv[4]:
    print(f"missing peers (not installed): {sys.argv[4]}")
PY
