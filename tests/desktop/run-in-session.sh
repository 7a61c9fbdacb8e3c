#!/usr/bin/env bash
# Runs a test program in a desktop session of its own: a virtual X display
# and a private session bus, so the toolkit's StatusNotifierItem tray talks
# to the test's own watcher and never to a desktop's.
set -euo pipefail
tmp="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
# Xvfb picks a free display and writes its number on descriptor 3, a pipe
# read here until that line comes (or Xvfb ends without it), at most 10 s.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
display=""
read -r -t 10 display <"$tmp/display" || true
if [ -z "$display" ]; then
  echo "run-in-session: Xvfb did not start:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display"
export QT_QPA_PLATFORM=xcb
set +e
dbus-run-session -- "$@"
rc=$?
set -e
exit $rc
