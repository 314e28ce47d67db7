#!/usr/bin/env bash
# Installs what is missing (the tests' packages too), builds, and runs every test through CTest
# (offscreen). A build in which CTest finds no test fails.
#   ./test.sh [ctest options]   the ordinary build in build/
#   ./test.sh --sanitize        every test again, built with AddressSanitizer and UBSan in build-sanitize/
#   ./test.sh --fuzz SECONDS    the console's fuzz target (clang, libFuzzer) for SECONDS over its corpus
set -euo pipefail
cd "$(dirname "$0")"
export QT_QPA_PLATFORM=offscreen
# The sanitizer builds stop at the first report; leaks of libraries outside the project are
# suppressed by name in tests/lsan.supp.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp

case ${1:-} in
  --sanitize)
    shift
    ./setup.sh --sanitize
    cd build-sanitize
    ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
    ;;
  --fuzz)
    seconds=${2:?usage: ./test.sh --fuzz SECONDS}
    ./setup.sh --fuzz --target console-fuzz
    # The corpus the run grows stays in the build folder; the committed seeds are only read.
    mkdir -p build-fuzz/corpus
    # A smaller quarantine than the default 256 MB: each run frees much of what it allocates, and
    # with the default the run is mostly page faults. Freed memory is still held back for reuse.
    export ASAN_OPTIONS=$ASAN_OPTIONS:quarantine_size_mb=64
    ./build-fuzz/console-fuzz -max_total_time="$seconds" -timeout=20 -print_final_stats=1 \
      -artifact_prefix=build-fuzz/ build-fuzz/corpus tests/fuzz/corpus
    ;;
  *)
    ./setup.sh --tests
    cd build
    ctest --output-on-failure --no-tests=error -j"$(nproc)" "$@"
    ;;
esac
