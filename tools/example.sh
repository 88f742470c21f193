#!/usr/bin/env bash
# Sets everything up, packs the example package and runs it silently under
# Wine, then shows what the run did.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
tools/build.sh windows

work="$PWD/build/example"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "Creating the Wine prefix (once)..."
  mkdir -p "$work"
  xvfb-run -a wineboot -i >/dev/null 2>&1
  wineserver -w
fi

pkg="$WINEPREFIX/drive_c/example"
rm -rf "$pkg"
mkdir -p "$pkg/tmp"
cp -r examples/hello/. "$pkg/"
wine dist/kvopack.exe --engine "$(winepath -w dist/kvosetup.exe)" --out 'C:\example\setup.exe' \
  --definition 'C:\example\KVOset.dat' --scramble
rm "$pkg/KVOset.dat"

echo "Running: setup.exe /SILENT /DATDIAG2"
set +e
# The run's temp folder is set inside Windows: Wine takes TEMP from the prefix, not from this shell.
timeout 120 xvfb-run -a wine cmd /c \
  'set TEMP=C:\example\tmp&& set TMP=C:\example\tmp&& cd /d C:\example&& setup.exe /SILENT /DATDIAG2'
code=$?
set -e
wineserver -w

echo
echo "Exit code: $code"
for f in KVOset-noenc-afterprocessing.dat; do
  [[ -f "$pkg/$f" ]] && { echo "--- $f (the definition as the engine read it)"; iconv -f UTF-16 -t UTF-8 "$pkg/$f" | tr -d '\r'; }
done
if [[ -f "$pkg/tmp/kvoreturnerror.dat" ]]; then
  echo "--- kvoreturnerror.dat (the result for the calling program)"
  iconv -f UTF-16 -t UTF-8 "$pkg/tmp/kvoreturnerror.dat" | tr -d '\r'
fi
