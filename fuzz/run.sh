#!/usr/bin/env bash
# Runs the load fuzz target for a while, seeded from the regression inputs
# and the shared corpus folders of corpus-types.txt. Usage:
#   fuzz/run.sh FUZZ_BINARY SECONDS
# New inputs go to a scratch folder beside the binary; a finding leaves its
# input there as crash-*, leak-* or timeout-* and makes the script fail.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$1"
seconds="${2:-60}"
corpus_root="${PXV_CORPUS:-$here/../../shared/corpus}"
work="$(dirname "$binary")/fuzz-work"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

seeds=("$here/regressions")
while IFS= read -r line; do
  line="${line%%#*}"
  line="$(echo "$line" | tr -d '[:space:]')"
  [ -z "$line" ] && continue
  for d in "$corpus_root/$line" "$corpus_root/$line/bad"; do
    [ -d "$d" ] && seeds+=("$d")
  done
done < "$here/corpus-types.txt"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$binary" "$work/corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -malloc_limit_mb=2200 -print_final_stats=1 -artifact_prefix="$work/artifacts/"
