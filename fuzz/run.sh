#!/usr/bin/env bash
# Runs a fuzz target for a while. Usage:
#   fuzz/run.sh FUZZ_BINARY SECONDS [TARGET]
# TARGET is a name of targets.txt (a per-decoder target, seeded from
# regressions/TARGET and its corpus folder) or "load" (the default: the load
# target, seeded from regressions/load and the folders of corpus-types.txt).
# New inputs go to a scratch folder beside the binary; a finding leaves its
# input there as crash-*, leak-* or timeout-* and makes the script fail.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
binary="$1"
seconds="${2:-60}"
target="${3:-load}"
corpus_root="${PXV_CORPUS:-$here/../../shared/corpus}"
work="$(dirname "$binary")/fuzz-work-$target"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"

# Folder names from a list file: the field given of each line, comments and
# blank lines left out.
folders() {
  sed -e 's/#.*//' "$1" | awk -v f="$2" 'NF >= f { print $f }'
}

seeds=()
[ -d "$here/regressions/$target" ] && seeds+=("$here/regressions/$target")
if [ "$target" = load ]; then
  types=$(folders "$here/corpus-types.txt" 1)
else
  types=$(awk -v t="$target" '!/^#/ && $1 == t { print $3 }' "$here/targets.txt")
  if [ -z "$types" ]; then
    echo "fuzz/run.sh: no target '$target' in targets.txt" >&2
    exit 2
  fi
fi
for line in $types; do
  for d in "$corpus_root/$line" "$corpus_root/$line/bad"; do
    [ -d "$d" ] && seeds+=("$d")
  done
done

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$binary" "$work/corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
  -malloc_limit_mb=2200 -print_final_stats=1 -artifact_prefix="$work/artifacts/"
