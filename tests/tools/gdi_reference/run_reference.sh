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

. "$(dirname "$0")/../wine_reference.sh"
wine_reference_build gdi_reference

rm -f "$work/wine.txt"
if ! timeout 600 "$wine" "$exe" "$work/wine.txt" </dev/null >"$work/wine.log" 2>&1; then
  skip "wine could not run the program (see $work/wine.log)"
fi
[ -s "$work/wine.txt" ] || skip "wine wrote no dump (see $work/wine.log)"

"$layer" --compare "$work/wine.txt"
