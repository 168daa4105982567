#!/usr/bin/env bash
# Runs a command under an X server of its own, on a display number the server takes itself.
# xvfb-run -a looks for a free number first and starts the server after: two runs started at
# once (parallel tests, or two test runs on one machine) can pick the same number, and the
# first to end takes the other's display away. Xvfb -displayfd claims its number as it binds.
#
#   with-xvfb.sh COMMAND...
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: with-xvfb.sh COMMAND..." >&2; exit 2; }
dir=$(mktemp -d /tmp/kaldeo-xvfb.XXXXXX)
xvfb=
finish() {
  local rc=$?
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  # A test that failed may have lost its display: what the server said goes with the failure.
  if [ "$rc" != 0 ] && [ -s "$dir/xvfb.log" ]; then
    echo "with-xvfb.sh: the X server's log:" >&2
    cat "$dir/xvfb.log" >&2
  fi
  rm -rf "$dir"
  exit "$rc"
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
# -noreset: by default the server resets whenever its last client leaves, and a program that
# connects during the reset (the wizard starting while the test's xdotool polls) is refused.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
# The number is written once the server accepts connections.
deadline=$((SECONDS + 30))
until grep -q '^[0-9]' "$dir/display" 2>/dev/null; do
  if ! kill -0 "$xvfb" 2>/dev/null || ((SECONDS >= deadline)); then
    echo "with-xvfb.sh: Xvfb did not start" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
DISPLAY=:$(head -1 "$dir/display")
export DISPLAY
"$@"
