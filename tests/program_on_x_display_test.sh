#!/usr/bin/env bash
# The console shows its window on an X display named by -display alone, and on a Wayland desktop
# that also names an X display it takes X11 without a word of Qt's about a missing Wayland plugin.
# Usage: program_on_x_display_test.sh path/to/talvex-tool
set -uo pipefail
tool=$1
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/own_session.sh"

# shows_window NAME ENV-ARGUMENTS... PROGRAM [ARGUMENTS...]: the window shows on the test's display
# with nothing on standard error; the console is then ended by its pid.
shows_window() {
  local name=$1
  shift
  env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$runtime" "$@" \
    >"$work/out" 2>"$work/err" &
  local console=$!
  local window
  window=$(DISPLAY=$xvfb_display timeout 20 xdotool search --sync --onlyvisible --pid "$console" --name '^TALVEX Tool$')
  check "$name: the window shows" "${window:+shown}" shown
  kill "$console" 2>/dev/null
  wait "$console"
  check "$name: stderr" "$(cat "$work/err")" ""
}

if start_xvfb; then
  shows_window "-display with no DISPLAY" "$tool" -display "$xvfb_display"
  # Qt tries its Wayland plugin first when either names a Wayland session.
  shows_window "DISPLAY with WAYLAND_DISPLAY" DISPLAY="$xvfb_display" WAYLAND_DISPLAY=wayland-0 "$tool"
  shows_window "DISPLAY in a Wayland session" DISPLAY="$xvfb_display" XDG_SESSION_TYPE=wayland "$tool"
fi

checks_summary
