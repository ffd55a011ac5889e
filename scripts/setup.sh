#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests, fuzzing and the
# benchmarks need. Safe to run again: when everything is present it only
# checks and returns.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake pkg-config git
  clang-14 libclang-rt-14-dev
  # test and benchmark frameworks
  libgtest-dev libgmock-dev libbenchmark-dev
  # format and colour libraries
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libtiff-dev libgif-dev
  libmng-dev liblcms2-dev libopenjp2-7-dev libcairo2-dev
  fonts-dejavu-core
  # metafile text: fonts matched through fontconfig, drawn through FreeType;
  # Liberation is metric-compatible with Arial, Times New Roman, Courier New
  libfontconfig-dev libfreetype-dev fontconfig fonts-liberation2
  # independent readers used only by the tests
  python3 python3-pil python3-numpy imagemagick netpbm libjpeg-turbo-progs
  libtiff-tools
  libdevil-dev  # reads the CUT files the encoder writes
  ffmpeg libopenjp2-tools
  # Windows reference for the drawing layer (tests only)
  wine wine64 g++-mingw-w64-x86-64
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "setup: done"
