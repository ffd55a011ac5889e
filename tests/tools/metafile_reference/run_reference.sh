#!/usr/bin/env bash
# Records metafiles and plays them (and the corpus files) under Wine, then
# plays the same bytes with the layer and compares.
# Usage: run_reference.sh LAYER_PROGRAM SOURCE WORK_DIR MINGW_CXX WINE CORPUS_DIR
# Exits 77 (skipped) when mingw-w64 or Wine is missing or Wine cannot run
# the program, except under CI (CI=true), where a missing one fails.
set -u
layer=$1
source=$2
work=$3
cxx=${4:-}
wine=${5:-}
corpus=${6:-}

skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAILED under CI: $*"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

[ -n "$cxx" ] && [ -x "$cxx" ] || skip "x86_64-w64-mingw32-g++ not found"
[ -n "$wine" ] && [ -x "$wine" ] || skip "wine not found"
mkdir -p "$work" || exit 1

exe=$work/metafile_reference.exe
if [ ! -f "$exe" ] || [ "$source" -nt "$exe" ]; then
  "$cxx" -std=c++17 -O1 -static -o "$exe.part" "$source" -lgdi32 -luser32 || exit 1
  mv "$exe.part" "$exe" || exit 1
fi

: > "$work/sizes.txt"
if [ -n "$corpus" ] && [ -d "$corpus/wmf" ]; then
  "$layer" --sizes "$corpus/wmf" > "$work/sizes.txt" || exit 1
fi

export WINEPREFIX=$work/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -f "$work/wine.txt"
if ! timeout 800 "$wine" "$exe" "$work/wine.txt" "$work/sizes.txt" </dev/null >"$work/wine.log" 2>&1; then
  skip "wine could not run the program (see $work/wine.log)"
fi
[ -s "$work/wine.txt" ] || skip "wine wrote no dump (see $work/wine.log)"

"$layer" --compare "$work/wine.txt"
