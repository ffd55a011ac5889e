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

. "$(dirname "$0")/../wine_reference.sh"
wine_reference_build metafile_reference

: > "$work/sizes.txt"
if [ -n "$corpus" ] && [ -d "$corpus/wmf" ]; then
  "$layer" --sizes "$corpus/wmf" > "$work/sizes.txt" || exit 1
fi

rm -f "$work/wine.txt"
if ! timeout 800 "$wine" "$exe" "$work/wine.txt" "$work/sizes.txt" </dev/null >"$work/wine.log" 2>&1; then
  skip "wine could not run the program (see $work/wine.log)"
fi
[ -s "$work/wine.txt" ] || skip "wine wrote no dump (see $work/wine.log)"

"$layer" --compare "$work/wine.txt"
