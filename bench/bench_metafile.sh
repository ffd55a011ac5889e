#!/usr/bin/env bash
# Plays every metafile of the corpus at the decoder's size, with the layer
# and with Wine's GDI (the same program built with mingw-w64 against
# Windows' headers), best of RUNS (10) each, and prints the milliseconds side by
# side with their ratio. Usage:
#   bench/bench_metafile.sh BUILD_DIR [CORPUS_DIR] [RUNS]
# BUILD_DIR is a build with the tests (it holds tests/metafile_reference).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd)"
corpus="${2:-$here/../../shared/corpus}"
runs="${3:-10}"
layer="$build/tests/metafile_reference"
[ -x "$layer" ] || { echo "no $layer: build the tests first" >&2; exit 2; }
source="$here/../tests/tools/metafile_reference/metafile_reference.cpp"
work="$build/bench-metafile"
cxx="$(command -v x86_64-w64-mingw32-g++ || true)"
wine="$(command -v wine || true)"
. "$here/../tests/tools/wine_reference.sh"
wine_reference_build metafile_reference

"$layer" --sizes "$corpus/wmf" > "$work/sizes.txt"
"$layer" --time "$work/sizes.txt" "$runs" > "$work/layer.txt"
"$wine" "$exe" --time "$work/sizes.txt" "$runs" < /dev/null 2> "$work/wine.log" | tr -d '\r' > "$work/wine.txt"

# Wine prints its paths as they were given; join on them.
awk 'NR == FNR { wine[$1] = $4; next }
     { n = split($1, part, "/"); name = part[n]
       if (!($1 in wine)) { printf "%-44s %5dx%-5d layer %9.2f ms   Wine      -\n", name, $2, $3, $4; next }
       ratio = wine[$1] > 0 ? $4 / wine[$1] : 0
       if (ratio > 1) { slower++; names = names " " name }
       printf "%-44s %5dx%-5d layer %9.2f ms   Wine %9.2f ms   layer/Wine %5.2f\n", name, $2, $3, $4, wine[$1], ratio
       files++ }
     END { printf "%d files; the layer slower than Wine on %d%s\n", files, slower, slower ? ":" names : ""
           exit (check && slower) ? 1 : 0 }' \
  check="${PXV_BENCH_CHECK:-0}" "$work/wine.txt" "$work/layer.txt"
