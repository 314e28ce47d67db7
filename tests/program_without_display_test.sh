#!/usr/bin/env bash
# Without a display the console says so in one line on standard error and ends with status 1,
# instead of Qt's abort.
# Usage: program_without_display_test.sh path/to/talvex-tool
set -uo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/checks.sh"

# run_case NAME EXPECTED-LINE ENV-ARGUMENTS...
run_case() {
  local name=$1 line=$2
  shift 2
  env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$@" "$tool" >"$work/out" 2>"$work/err"
  check "$name: status" "$?" 1
  check "$name: stdout" "$(cat "$work/out")" ""
  check "$name: stderr" "$(cat "$work/err")" "$line"
}

session='The console is a window and needs a graphical session (a desktop, or ssh -X)'
run_case "no display named" "$session: neither DISPLAY nor WAYLAND_DISPLAY is set."

# A display number no X server here listens on.
n=700
while [[ -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
run_case "a display that does not answer" "$session: the display :$n does not answer." DISPLAY=:$n

checks_summary
