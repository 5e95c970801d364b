#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
#   tools/install-deps.sh        the build and the tests
#   tools/install-deps.sh fuzz   those and clang with libFuzzer, for the fuzz campaigns (tools/fuzz)
set -euo pipefail
packages=(build-essential cmake ninja-build pkg-config libgtest-dev libbenchmark-dev zlib1g-dev
          libpng-dev libsdl2-dev libode-dev libogg-dev libvorbis-dev libtheora-dev flex bison
          xvfb xauth libxtst6 libgl1-mesa-dri libglx-mesa0 mesa-utils libiberty-dev
          libfreetype-dev fonts-dejavu-core lld
          gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
          wine wine64 googletest)
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
elif [ $# -ne 0 ]; then
  echo "usage: tools/install-deps.sh [fuzz]" >&2
  exit 2
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${packages[@]}"
