#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only when one is missing) and builds
# everything into build/. Used by run.sh and test.sh.
#   --sanitize  builds everything again into build-sanitize/ with AddressSanitizer and UBSan
#   --fuzz      also installs clang and builds the fuzz target into build-fuzz/
set -euo pipefail
cd "$(dirname "$0")"
mode=${1:-}

packages=(g++ cmake make qt6-base-dev qt6-base-dev-tools libgl-dev libgtest-dev libgmock-dev fonts-dejavu-core fonts-dejavu-extra)
# libFuzzer's runtime for Debian 12's clang comes with libclang-rt-14-dev.
if [[ $mode == --fuzz ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

case $mode in
  --sanitize)
    cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEX_SANITIZE=ON >/dev/null
    cmake --build build-sanitize -j"$(nproc)"
    ;;
  --fuzz)
    cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVEX_FUZZ=ON \
      -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
    cmake --build build-fuzz -j"$(nproc)" --target console-fuzz
    ;;
  *)
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build -j"$(nproc)"
    ;;
esac
