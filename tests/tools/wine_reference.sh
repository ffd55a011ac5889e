# Shared by the programs that run a Windows build of a reference under Wine:
# sourced after setting `source`, `work`, `cxx` and `wine`.
#
# skip MESSAGE: exits 77 (skipped), or under CI (CI=true), where the setup
# script has installed mingw-w64 and Wine, fails.
skip() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAILED under CI: $* ($(${wine:-wine} --version 2>/dev/null || echo 'no wine'))"
    exit 1
  fi
  echo "SKIPPED: $*"
  exit 77
}

# wine_reference_build NAME: checks the tools, builds $work/NAME.exe from
# $source when it is older, and sets up a Wine prefix of our own beside the
# build (created on the first run; no Mono or Gecko, which the programs do
# not need). Sets `exe`.
wine_reference_build() {
  [ -n "$cxx" ] && [ -x "$cxx" ] || skip "x86_64-w64-mingw32-g++ not found"
  [ -n "$wine" ] && [ -x "$wine" ] || skip "wine not found"
  mkdir -p "$work" || exit 1
  exe=$work/$1.exe
  if [ ! -f "$exe" ] || [ "$source" -nt "$exe" ]; then
    # A program that does not build against Windows' headers is a failure of
    # ours, not a missing tool.
    "$cxx" -std=c++17 -O1 -static -o "$exe.part" "$source" -lgdi32 -luser32 || exit 1
    mv "$exe.part" "$exe" || exit 1
  fi
  export WINEPREFIX=$work/wineprefix
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}
