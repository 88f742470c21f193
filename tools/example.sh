#!/usr/bin/env bash
# Sets everything up, packs the example package, installs it silently under
# Wine and shows what the install did, then uninstalls it again.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
echo "32-bit programs run here: $(tools/i386.sh mode)"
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
program="$WINEPREFIX/drive_c/Program Files (x86)/Hello Editor 1.0"
rm -rf "$pkg" "$program"
mkdir -p "$pkg/tmp"
cp -r examples/hello/. "$pkg/"
wine dist/kvopack.exe --engine "$(winepath -w dist/kvosetup.exe)" --out 'C:\example\setup.exe' \
  --definition 'C:\example\KVOset.dat' --scramble
rm "$pkg/KVOset.dat"

# Commands run from a batch file: the run's temp folder is set inside Windows
# (Wine takes TEMP from the prefix, not from this shell), and quoted paths
# reach cmd as they are.
run() {
  printf 'set TEMP=C:\\example\\tmp\r\nset TMP=C:\\example\\tmp\r\n%s\r\nexit /b %%ERRORLEVEL%%\r\n' "$1" > "$pkg/run.bat"
  set +e
  timeout 180 xvfb-run -a wine cmd /c 'C:\example\run.bat'
  local code=$?
  set -e
  wineserver -w
  return $code
}

echo "Installing: setup.exe /SILENT"
code=0
run 'cd /d C:\example & setup.exe /SILENT' || code=$?
echo "Exit code: $code"
if [[ -f "$pkg/tmp/kvoreturnerror.dat" ]]; then
  echo "--- kvoreturnerror.dat (the result for the calling program)"
  iconv -f UTF-16 -t UTF-8 "$pkg/tmp/kvoreturnerror.dat" | tr -d '\r'
fi
if [[ -d "$program" ]]; then
  echo "--- installed into C:\\Program Files (x86)\\Hello Editor 1.0"
  ls -la "$program"
  echo "--- the uninstall entry"
  wine reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Hello Editor 1.0' /reg:32 2>/dev/null | tr -d '\r'
  echo "--- KVOLastInstallLog.txt"
  iconv -f UTF-16 -t UTF-8 "$program/KVOLastInstallLog.txt" | tr -d '\r'

  echo "Uninstalling silently"
  uninstall=$(wine reg query 'HKLM\SOFTWARE\MICROSOFT\WINDOWS\CURRENTVERSION\UNINSTALL\Hello Editor 1.0' \
    /v UninstallString /reg:32 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p' | sed 's/\\"/"/g')
  code=0
  run "$uninstall /AUTO /NS" || code=$?
  echo "Uninstaller exit code: $code"
  if [[ -d "$program" ]]; then echo "left behind:"; ls -la "$program"; else echo "The program folder is gone."; fi
fi
