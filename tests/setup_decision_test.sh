#!/usr/bin/env bash
# setup.sh's choices: which packages ./run.sh's set-up and the tests' set-ups install, how (as
# root, through sudo, or not at all), and when a build folder is configured. Run on a copy of the
# script with stand-ins for the package query, the installer, sudo, id and cmake on a PATH of
# their own, so nothing is installed or built.
# Usage: setup_decision_test.sh path/to/setup.sh
set -uo pipefail
setup=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/bin" "$work/bin-sudo"
for tool in bash dirname env grep nproc true; do ln -s "$(type -P "$tool")" "$work/bin/$tool"; done
# FAKE_MISSING names the packages dpkg does not know; FAKE_UID is who runs the script.
cat >"$work/bin/dpkg-query" <<'EOF'
#!/usr/bin/env bash
status=0
for p in "${@:3}"; do
  if [[ " $FAKE_MISSING " == *" $p "* ]]; then echo "dpkg-query: no packages found matching $p" >&2; status=1
  else echo "installed $p"; fi
done
exit $status
EOF
cat >"$work/bin/id" <<'EOF'
#!/usr/bin/env bash
echo "$FAKE_UID"
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/env bash
echo "${SUDO_RAN:+sudo }DEBIAN_FRONTEND=$DEBIAN_FRONTEND apt-get $*" >>"$FAKE_LOG"
EOF
# FAKE_BUILD_OUTPUT is what the build prints.
cat >"$work/bin/cmake" <<'EOF'
#!/usr/bin/env bash
echo "cmake $*" >>"$FAKE_LOG"
[[ $1 == --build && -n ${FAKE_BUILD_OUTPUT:-} ]] && echo "$FAKE_BUILD_OUTPUT"
exit 0
EOF
# FAKE_SUDO_REFUSES: sudo cannot be used (not in sudoers, or no terminal for the password).
cat >"$work/bin-sudo/sudo" <<'EOF'
#!/usr/bin/env bash
if [[ -n ${FAKE_SUDO_REFUSES:-} ]]; then
  echo "sudo: a terminal is required to read the password" >&2
  exit 1
fi
SUDO_RAN=1 exec "$@"
EOF
chmod +x "$work"/bin/* "$work"/bin-sudo/*

source "$(dirname "$0")/checks.sh"

install_lines() {
  local prefix=$1 packages=$2
  printf '%sDEBIAN_FRONTEND=noninteractive apt-get update -qq\n' "$prefix"
  printf '%sDEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends %s\n' "$prefix" "$packages"
}
configure_line() {
  local dir=$1
  shift
  echo "cmake --fresh -G Ninja -S . -B $dir -DCMAKE_BUILD_TYPE=RelWithDebInfo $*"
}
without_tests='-DTALVEX_TESTS:BOOL=OFF'
with_tests='-DTALVEX_TESTS:BOOL=ON'
configure=$(configure_line build "$without_tests")
build="cmake --build build -j$(nproc)"

# run_case NAME UID SUDO MISSING BUILD STATUS STDOUT STDERR CALLS [SETUP-ARGUMENTS...]
# SUDO is no (not on the PATH), yes, or refuses. BUILD is what build/ holds beforehand: none,
# run (configured without the tests) or tests (configured with them).
run_case() {
  local name=$1 uid=$2 has_sudo=$3 fake_missing=$4 configured=$5
  local project="$work/project" path="$work/bin"
  rm -rf "$project" && mkdir -p "$project/build"
  cp "$setup" "$project/setup.sh"
  case $configured in
    run) touch "$project/build/build.ninja" && echo 'TALVEX_TESTS:BOOL=OFF' >"$project/build/CMakeCache.txt" ;;
    tests) touch "$project/build/build.ninja" && echo 'TALVEX_TESTS:BOOL=ON' >"$project/build/CMakeCache.txt" ;;
  esac
  [[ $has_sudo != no ]] && path="$path:$work/bin-sudo"
  local refuses=
  [[ $has_sudo == refuses ]] && refuses=1
  : >"$work/log"
  local out status
  out=$(FAKE_UID=$uid FAKE_MISSING=$fake_missing FAKE_SUDO_REFUSES=$refuses FAKE_LOG="$work/log" PATH=$path \
    "$project/setup.sh" "${@:10}" 2>"$work/err")
  status=$?
  check "$name: status" "$status" "$6"
  check "$name: stdout" "$out" "$7"
  check "$name: stderr" "$(cat "$work/err")" "$8"
  check "$name: calls" "$(cat "$work/log")" "$9"
}

missing='qt6-translations-l10n fonts-dejavu-extra'
run_case "root installs what is missing" 0 no "$missing" none \
  0 "Installing: $missing" "" "$(install_lines '' "$missing")
$configure
$build"
run_case "a user with sudo installs through it" 1000 yes "$missing" run \
  0 "Installing with sudo: $missing" "" "$(install_lines 'sudo ' "$missing")
$build"
run_case "a user without sudo stops with one line" 1000 no "$missing" run \
  1 "" "Missing Debian packages: $missing; install them as root with: apt-get install --no-install-recommends $missing" ""
run_case "a user whose sudo refuses gets the same line after sudo's" 1000 refuses "$missing" run \
  1 "Installing with sudo: $missing" "sudo: a terminal is required to read the password
Missing Debian packages: $missing; install them as root with: apt-get install --no-install-recommends $missing" ""
run_case "nothing missing needs neither root nor sudo" 1000 no "" run \
  0 "" "" "$build"

# Which packages each set-up installs: ./run.sh's only what building and running need, the tests'
# set-ups GoogleTest, GoogleMock, Xvfb and xdotool as well, the fuzz target's clang on top.
for_tests='libgtest-dev libgmock-dev xvfb xdotool'
for_fuzz='clang-14 libclang-rt-14-dev'
all_missing="$missing $for_tests $for_fuzz"
run_case "./run.sh's set-up installs none of the tests' packages" 0 no "$all_missing" run \
  0 "Installing: $missing" "" "$(install_lines '' "$missing")
$build --target talvex-tool talvex-sim" --target talvex-tool talvex-sim
run_case "the tests' set-up installs theirs as well" 0 no "$all_missing" tests \
  0 "Installing: $missing $for_tests" "" "$(install_lines '' "$missing $for_tests")
$build" --tests
run_case "the sanitizer build's set-up installs the tests' packages" 0 no "$all_missing" none \
  0 "Installing: $missing $for_tests" "" "$(install_lines '' "$missing $for_tests")
$(configure_line build-sanitize "$with_tests" -DTALVEX_SANITIZE=ON)
cmake --build build-sanitize -j$(nproc)" --sanitize
run_case "the fuzz build's set-up installs clang too" 0 no "$all_missing" none \
  0 "Installing: $missing $for_tests $for_fuzz" "" "$(install_lines '' "$missing $for_tests $for_fuzz")
$(configure_line build-fuzz "$with_tests" -DTALVEX_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14)
cmake --build build-fuzz -j$(nproc) --target console-fuzz" --fuzz --target console-fuzz

# When build/ is configured: ./run.sh's set-up configures it only when it is new, without the
# tests, and leaves one with the tests as it is; the tests' set-up configures it with the tests
# unless it has them already.
#
# configure_case NAME BUILD CALLS [SETUP-ARGUMENTS...]: nothing is missing, and CALLS is one of
# build (no configure), without-tests or with-tests (configured new so, then built), or
# tests-added (the existing configuration switched to the tests, then built).
configure_case() {
  local calls=$build
  case $3 in
    without-tests) calls="$configure"$'\n'"$build" ;;
    with-tests) calls="$(configure_line build "$with_tests")"$'\n'"$build" ;;
    tests-added) calls="cmake -S . -B build $with_tests"$'\n'"$build" ;;
  esac
  run_case "$1" 1000 no "" "$2" 0 "" "" "$calls" "${@:4}"
}
configure_case "./run.sh's set-up on a new build/" none without-tests
configure_case "./run.sh's set-up on build/ without the tests" run build
configure_case "./run.sh's set-up keeps the tests in build/" tests build
configure_case "the tests' set-up on a new build/" none with-tests --tests
configure_case "the tests' set-up on build/ configured by ./run.sh" run tests-added --tests
configure_case "the tests' set-up on build/ with the tests" tests build --tests

# What the build prints: nothing when it has nothing to do, its progress when it does work.
FAKE_BUILD_OUTPUT=$'[0/2] Re-checking globbed directories...\nninja: no work to do.' \
  run_case "a build with nothing to do prints nothing" 1000 no "" run 0 "" "" "$build"
FAKE_BUILD_OUTPUT=$'[0/3] Re-checking globbed directories...\n[1/3] Building CXX object app/main.cpp.o\n[2/3] Linking CXX executable talvex-tool' \
  run_case "a build that does work shows its progress" 1000 no "" run 0 \
  $'[1/3] Building CXX object app/main.cpp.o\n[2/3] Linking CXX executable talvex-tool' "" "$build"

checks_summary
