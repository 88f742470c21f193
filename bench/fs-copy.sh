#!/usr/bin/env bash
# How installed files are copied, under Wine: 2,000 files of 4 KiB in nested
# folders and five of 20 MiB, copied (a) by a plain CopyFileW loop, (b) by
# BestFileCopy with verification, and (c) moved by BestFileCopy with move
# threshold 1; and, for reference, (m) moved by a plain MoveFileExW loop;
# and (i) installed by the file phase, InstallFiles with its log, from one
# recursive line (it also makes the 210 target folders, which (a) gets
# made for it untimed). Runs interleave a b c m i a b c m i ..., all pinned
# to one CPU with the wine server; prints the median seconds and the ratios
# to (a).
#   bench/fs-copy.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-7}"
source bench/common.sh
require_native_i386

tools/build.sh windows >/dev/null
work="$(pwd)/build/bench"
start_bench_prefix "$work"

bench='C:\kvo-bench'
cp dist/fsbench.exe "$WINEPREFIX/drive_c/fsbench.exe"
run() { taskset -c 0 wine 'C:\fsbench.exe' "$@"; }
rm -rf "$WINEPREFIX/drive_c/kvo-bench"
run prepare "$bench"
# Untimed: starts Wine's services and fills the page cache.
for mode in a b c m i; do run run "$mode" "$bench" >/dev/null; done

results="$work/fs-copy-times.txt"
: >"$results"
for ((round = 1; round <= rounds; round++)); do
  for mode in a b c m i; do
    seconds="$(run run "$mode" "$bench" | tr -d '\r' | awk '/^seconds/ {print $2} /^failures/ {print "FAILED " $2 > "/dev/stderr"}')"
    echo "$mode $seconds" >>"$results"
  done
done
rm -rf "$WINEPREFIX/drive_c/kvo-bench"

python3 - "$results" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    mode, seconds = line.split()
    times.setdefault(mode, []).append(float(seconds))
median = {mode: statistics.median(values) for mode, values in times.items()}
for mode, label in (("a", "CopyFileW loop"), ("b", "BestFileCopy, verified"), ("c", "BestFileCopy, moved"),
                    ("m", "MoveFileExW loop"), ("i", "InstallFiles, logged")):
    print(f"{mode} {label:24} median {median[mode]:.3f} s  runs {' '.join(f'{t:.3f}' for t in times[mode])}")
print(f"ratio b/a {median['b'] / median['a']:.3f}  (goal: at most 1.10)")
print(f"ratio c/a {median['c'] / median['a']:.3f}  (goal: far below 1)")
print(f"ratio m/a {median['m'] / median['a']:.3f}  (the system move, for reference)")
print(f"ratio i/a {median['i'] / median['a']:.3f}  (goal: at most 1.25)")
PY
