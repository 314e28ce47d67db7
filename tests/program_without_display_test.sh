#!/usr/bin/env bash
# Without a display it can show a window on, the console says so in one line on standard error and
# ends with status 1, instead of Qt's abort.
# Usage: program_without_display_test.sh path/to/talvex-tool
set -uo pipefail
tool=$1
source "$(dirname "$0")/checks.sh"
source "$(dirname "$0")/own_session.sh"

# run_case NAME EXPECTED-LINE ENV-ARGUMENTS...
run_case() {
  local name=$1 line=$2
  shift 2
  env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" "$@" "$tool" >"$work/out" 2>"$work/err"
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

run_case "a Wayland display that does not answer" "$session: the Wayland display wayland-none does not answer." \
  WAYLAND_DISPLAY=wayland-none

# A socket that takes connections where a compositor's would be. Without Qt's Wayland plugin the
# console cannot use it; with the plugin Qt would go on to speak Wayland to it, so the case is left out.
plugins=$(qtpaths6 --query QT_INSTALL_PLUGINS)
if compgen -G "$plugins/platforms/libqwayland-*" >/dev/null; then
  echo "skipped: a Wayland display without Qt's Wayland plugin (the plugin is installed)"
else
  perl -MIO::Socket::UNIX -e '$| = 1; my $socket = IO::Socket::UNIX->new(Local => $ARGV[0], Listen => 1)
    or die "$!\n"; print "listening\n"; sleep' "$runtime/wayland-live" >"$work/listening" &
  started_pids+=($!)
  if wait_until 20 grep -q listening "$work/listening"; then
    run_case "a Wayland display without Qt's Wayland plugin" "$session: only the Wayland display wayland-live is named, and Qt's Wayland plugin is not installed: the console needs an X display (DISPLAY, e.g. XWayland) or the plugin (package qt6-wayland)." \
      WAYLAND_DISPLAY=wayland-live
  else
    check "the Wayland socket listens" "no" "yes"
  fi
fi

if start_xvfb; then
  run_case "a screen the server lacks" "$session: the display $xvfb_display.5 names a screen its X server does not have." \
    DISPLAY="$xvfb_display.5"
fi

# A server started with a cookie file takes only clients that send that cookie; the console has
# none to send. The file is in the Xauthority format: a family (any), then address, display number,
# protocol name and cookie, each after its 16-bit length; the server reads only the last two.
printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10%s' 0123456789abcdef >"$work/cookies"
if start_xvfb -auth "$work/cookies"; then
  run_case "a server that refuses the client" \
    "$session: the display $xvfb_display refused the connection (Authorization required, but no authorization protocol specified)." \
    DISPLAY="$xvfb_display" XAUTHORITY="$work/no-cookies"
fi

checks_summary
