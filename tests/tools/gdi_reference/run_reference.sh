#!/usr/bin/env bash
# Runs the drawing reference under Wine and compares it with the layer's.
# Usage: run_reference.sh LAYER_PROGRAM SOURCE WORK_DIR MINGW_CXX WINE
# Exits 77 (skipped) when mingw-w64 or Wine is missing or Wine cannot run
# the program, except under CI (CI=true), where the setup script has
# installed both and a missing one fails; 1 when the dumps differ other than
# as explained.
set -u
layer=$1
source=$2
work=$3
cxx=${4:-}
wine=${5:-}

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAILED under CI: $* ($(${wine:-wine} --version 2>/dev/null || echo 'no wine'))"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

[ -n "$cxx" ] && [ -x "$cxx" ] || skip "x86_64-w64-mingw32-g++ not found"
[ -n "$wine" ] && [ -x "$wine" ] || skip "wine not found"
mkdir -p "$work" || exit 1

exe=$work/gdi_reference.exe
if [ ! -f "$exe" ] || [ "$source" -nt "$exe" ]; then
  # A program that does not build against Windows' headers is a failure of
  # ours, not a missing tool.
  "$cxx" -std=c++17 -O1 -static -o "$exe.part" "$source" -lgdi32 -luser32 || exit 1
  mv "$exe.part" "$exe" || exit 1
fi

# A prefix of our own beside the build; Wine creates it on the first run.
# No Mono or Gecko: the program needs neither.
export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -f "$work/wine.txt"
if ! timeout 600 "$wine" "$exe" "$work/wine.txt" </dev/null >"$work/wine.log" 2>&1; then
  skip "wine could not run the program (see $work/wine.log)"
fi
[ -s "$work/wine.txt" ] || skip "wine wrote no dump (see $work/wine.log)"

"$layer" --compare "$work/wine.txt"
