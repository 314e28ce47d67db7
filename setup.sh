#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only when one is missing) and builds
# into build/. Used by run.sh and test.sh; arguments go to `cmake --build` (run.sh builds only the
# console and the device simulator). As root it installs with apt-get, as another user through
# sudo; without a sudo it can use, it stops and says what to install. A first argument picks
# another build:
#   --sanitize  everything, with AddressSanitizer and UBSan, into build-sanitize/
#   --fuzz      clang as well, and the console's fuzz target into build-fuzz/
set -euo pipefail
cd "$(dirname "$0")"
mode=
if [[ ${1:-} == --sanitize || ${1:-} == --fuzz ]]; then
  mode=$1
  shift
fi

packages=(g++ cmake make ninja-build pkgconf qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libxcb1-dev
          libgtest-dev libgmock-dev fonts-dejavu-core fonts-dejavu-extra fonts-freefont-ttf xvfb xdotool)
# libFuzzer's runtime for Debian 12's clang comes with libclang-rt-14-dev.
if [[ $mode == --fuzz ]]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

# One query for all of them; a package dpkg does not know is simply not listed.
declare -A installed=()
while read -r status package; do
  [[ $status == installed ]] && installed[$package]=1
done < <(dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [[ -n ${installed[$p]:-} ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  how_to_install="Missing Debian packages: ${missing[*]}; install them as root with: apt-get install --no-install-recommends ${missing[*]}"
  if [[ $(id -u) == 0 ]]; then
    as_root=()
    echo "Installing: ${missing[*]}"
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
    echo "Installing with sudo: ${missing[*]}"
    # Not in sudoers, or no terminal to ask the password on: sudo says so, then this says how.
    if ! sudo true; then
      echo "$how_to_install" >&2
      exit 1
    fi
  else
    echo "$how_to_install" >&2
    exit 1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Configure once: from then on `cmake --build` configures again by itself when a CMakeLists.txt
# changed. Ninja tells in a moment that nothing changed, where make would run the code
# generators and dependency scans of every target; --fresh replaces a build/ made for make.
case $mode in
  --sanitize) dir=build-sanitize options=(-DTALVEX_SANITIZE=ON) ;;
  --fuzz) dir=build-fuzz options=(-DTALVEX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14) ;;
  *) dir=build options=() ;;
esac
[[ -f $dir/build.ninja ]] || cmake --fresh -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
# A build with nothing to do prints nothing: ninja's re-check of the globbed source lists and its
# "no work to do" are left out. A build that does work shows its progress, a line a step.
cmake --build "$dir" -j"$(nproc)" "$@" \
  | { grep --line-buffered -v -x -E '\[[0-9]+/[0-9]+\] Re-checking globbed directories\.\.\.|ninja: no work to do\.' || true; }
