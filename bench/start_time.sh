#!/usr/bin/env bash
# How long the console takes to show its window: started as ./run.sh with nothing to build, and
# started directly as build/talvex-tool (the program's own start), on an X server of its own
# (Xvfb). Each start is timed from the command's launch to the window being mapped; prints the
# median and the slowest of RUNS starts each.
# Usage: bench/start_time.sh [runs, default 10]   (from the project folder, after ./test.sh once:
# it installs Xvfb and xdotool, which ./run.sh does not)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-10}
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "bench/start_time.sh needs Xvfb and xdotool: run ./test.sh once to install them" >&2
  exit 1
fi

exec {displayfd}<> <(:)
Xvfb -displayfd "$displayfd" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb' EXIT
read -r -t 10 number <&"$displayfd"
export DISPLAY=:$number

# start_ms COMMAND...: milliseconds from launch until the window is mapped.
start_ms() {
  local begin end pid tries
  begin=$(date +%s%N)
  # The console's own pid: ./run.sh ends by exec'ing it. Only the console started here is
  # ended, never one the user has running.
  "$@" >/dev/null 2>&1 &
  pid=$!
  # Asked again and again: xdotool's own --sync looks only every half second.
  for ((tries = 0; tries < 10000; tries++)); do
    xdotool search --onlyvisible --name '^TALVEX Tool$' >/dev/null && break
  done
  end=$(date +%s%N)
  kill -TERM "$pid"
  wait "$pid" 2>/dev/null || true
  echo $(((end - begin) / 1000000))
}

# summary NAME COMMAND...
summary() {
  local name=$1
  shift
  local times=()
  for ((i = 0; i < runs; i++)); do times+=("$(start_ms "$@")"); done
  mapfile -t times < <(printf '%s\n' "${times[@]}" | sort -n)
  printf '%-22s median %4d ms, slowest %4d ms (%d starts)\n' "$name" "${times[runs / 2]}" "${times[runs - 1]}" "$runs"
}

./setup.sh --target talvex-tool talvex-sim >/dev/null
summary "build/talvex-tool" ./build/talvex-tool
summary "./run.sh" ./run.sh
