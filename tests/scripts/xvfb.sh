#!/bin/sh
# Runs a test program on a virtual X display of its own (Xvfb, no TCP listener) through Qt's xcb
# platform, as a desktop runs the program. Exits 77 (skipped) when Xvfb cannot start.
# Usage: xvfb.sh PROGRAM [ARGUMENTS...]
set -eu
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "no Xvfb: the tests on a real display are skipped" >&2
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/xvfb-test-XXXXXX")
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
# Xvfb picks a free display and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
tries=0
while [ ! -s "$work/display" ] && [ $tries -lt 100 ]; do sleep 0.1; tries=$((tries + 1)); done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start: the tests on a real display are skipped" >&2
  cat "$work/xvfb.log" >&2
  exit 77
fi
status=0
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb "$@" || status=$?
exit $status
