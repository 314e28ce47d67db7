#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only when one is missing) and builds
# into build/. Used by run.sh and test.sh; arguments go to `cmake --build` (run.sh builds only the
# console). As root it installs with apt-get, as another user through sudo; without sudo it stops
# and says what to install.
set -euo pipefail
cd "$(dirname "$0")"

packages=(g++ cmake make ninja-build qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev libgtest-dev libgmock-dev
          fonts-dejavu-core fonts-dejavu-extra fonts-freefont-ttf)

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
  if [[ $(id -u) == 0 ]]; then
    as_root=()
    echo "Installing: ${missing[*]}"
  elif command -v sudo >/dev/null; then
    as_root=(sudo)
    echo "Installing with sudo: ${missing[*]}"
  else
    echo "Missing Debian packages: ${missing[*]}; install them as root with: apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Configure once: from then on `cmake --build` configures again by itself when a CMakeLists.txt
# changed. Ninja tells in a moment that nothing changed, where make would run the code
# generators and dependency scans of every target; --fresh replaces a build/ made for make.
[[ -f build/build.ninja ]] || cmake --fresh -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" "$@"
