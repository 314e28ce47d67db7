# A graphical session of a shell test's own, sourced by it after checks.sh: a folder ($work) with a
# runtime folder of the user's own in it ($runtime, for XDG_RUNTIME_DIR: Qt warns without one),
# and X servers on display numbers they pick themselves. When the script ends, every process in
# started_pids (the servers, and what the script adds) is ended by its pid and the folder removed.

work=$(mktemp -d)
runtime=$work/runtime
mkdir -m 700 "$runtime"
started_pids=()
trap 'end_started; rm -rf "$work"' EXIT

# end_started: ends every process in started_pids, each by its pid.
end_started() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  started_pids=()
}

# wait_until SECONDS COMMAND...: runs COMMAND until it succeeds, for SECONDS at the most.
wait_until() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.02
  done
}

# start_xvfb [XVFB-OPTIONS...]: an X server on a display number it picks itself (-displayfd);
# sets xvfb_display to ":N" once it takes clients.
start_xvfb() {
  local number=$work/xvfb-${#started_pids[@]}
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 "$@" 3>"$number" 2>"$number.log" &
  started_pids+=($!)
  if ! wait_until 20 test -s "$number"; then
    check "Xvfb $* starts" "no display number: $(cat "$number.log")" "a display number"
    return 1
  fi
  xvfb_display=:$(<"$number")
}
