#!/usr/bin/env bash
# Installs the Debian packages a command needs, only those that are missing, and builds. Used by
# run.sh and test.sh; arguments after the mode go to `cmake --build` (run.sh builds only the
# console and the device simulator). As root it installs with apt-get, as another user through
# sudo; without a sudo it can use, it stops and says what to install. A first argument picks what
# is set up:
#   (none)      what building and running the console needs, into build/ (configured new without
#               the tests; one configured with them keeps them)
#   --tests     the tests' packages as well, and build/ configured with the tests
#   --sanitize  as --tests, with AddressSanitizer and UBSan, into build-sanitize/
#   --fuzz      as --tests, clang as well, and the console's fuzz target into build-fuzz/
set -euo pipefail
cd "$(dirname "$0")"
mode=
if [[ ${1:-} == --tests || ${1:-} == --sanitize || ${1:-} == --fuzz ]]; then
  mode=$1
  shift
fi

# Building and running: the compiler and build tools, Qt with its translations (its own Yes/No
# buttons follow the desktop's language), the headers Qt's and the display check's CMake packages
# look for, and fonts (without them every glyph is a box; the form falls back to DejaVu Sans
# Condensed).
packages=(g++ cmake ninja-build pkgconf qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libxcb1-dev
          fonts-dejavu-core fonts-dejavu-extra fonts-freefont-ttf)
# Only the tests: GoogleTest and GoogleMock, and an X server of their own with a tool that finds
# windows on it.
test_packages=(libgtest-dev libgmock-dev xvfb xdotool)
if [[ -n $mode ]]; then
  packages+=("${test_packages[@]}")
fi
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
# A folder configured without the tests (by ./run.sh) gets them when the tests need them, its cache
# and what it has built kept; ./run.sh never configures an existing build/ again, so the tests
# stay in it once they are there.
case $mode in
  '') dir=build options=(-DTALVEX_TESTS:BOOL=OFF) ;;
  --tests) dir=build options=(-DTALVEX_TESTS:BOOL=ON) ;;
  --sanitize) dir=build-sanitize options=(-DTALVEX_TESTS:BOOL=ON -DTALVEX_SANITIZE=ON) ;;
  --fuzz) dir=build-fuzz options=(-DTALVEX_TESTS:BOOL=ON -DTALVEX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14) ;;
esac
if [[ ! -f $dir/build.ninja ]]; then
  cmake --fresh -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
elif [[ -n $mode ]] && ! grep -qsx 'TALVEX_TESTS:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S . -B "$dir" -DTALVEX_TESTS:BOOL=ON >/dev/null
fi
# A build with nothing to do prints nothing: ninja's re-check of the globbed source lists and its
# "no work to do" are left out. A build that does work shows its progress, a line a step.
cmake --build "$dir" -j"$(nproc)" "$@" \
  | { grep --line-buffered -v -x -E '\[[0-9]+/[0-9]+\] Re-checking globbed directories\.\.\.|ninja: no work to do\.' || true; }
