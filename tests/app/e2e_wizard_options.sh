#!/usr/bin/env bash
# kaldeo-wizard's own options through the real program, with no display to open: --help and
# --version answer on standard output and end with 0 before anything graphical starts; any
# other "--" argument is refused on standard error with 2, with no box and nothing printed.
# Then a host line the wizard refuses with a box: a stop signal while that box waits ends
# the program with 2 within seconds.
#
#   e2e_wizard_options.sh KALDEO-WIZARD VERSION
set -euo pipefail
wizard=$1 version=$2
out=$(mktemp -d "${KALDEO_TEST_TMP:-/tmp}/kaldeo-wizopt.XXXXXX")
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# xcb without a display fails at once: an answer that needed one could not come.
run() { env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb LANG=C "$wizard" "$@" >"$out/stdout" 2>"$out/stderr"; }

run --version || fail "--version ended with $?"
[ "$(cat "$out/stdout")" = "kaldeo-wizard $version" ] || fail "--version said: $(cat "$out/stdout")"
[ ! -s "$out/stderr" ] || fail "--version wrote to standard error: $(cat "$out/stderr")"

run --help || fail "--help ended with $?"
head -n 1 "$out/stdout" | grep -q '^使い方: kaldeo-wizard$' || fail "--help said: $(head -n 3 "$out/stdout")"
grep -q -- '--version' "$out/stdout" || fail "--help does not name --version"
[ ! -s "$out/stderr" ] || fail "--help wrote to standard error: $(cat "$out/stderr")"

for args in "--bogus" "--help --version" "--version 1,2,3,x.xml"; do
  set +e
  # shellcheck disable=SC2086
  run $args
  rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "'$args' ended with $rc, not 2"
  [ ! -s "$out/stdout" ] || fail "'$args' wrote to standard output"
  grep -q 'kaldeo-wizard --help' "$out/stderr" || fail "'$args' said: $(cat "$out/stderr")"
done
# The box waits for a click nobody gives; SIGTERM and SIGINT must end the run anyway.
for sig in TERM INT; do
  QT_QPA_PLATFORM=offscreen "$wizard" x,y >"$out/stdout" 2>"$out/stderr" &
  pid=$!
  sleep 2
  kill -0 "$pid" 2>/dev/null || fail "x,y ended before its box waited (SIG$sig run)"
  kill -s "$sig" "$pid"
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    kill -9 "$pid"
    fail "SIG$sig did not end the wizard while its refusal box waited"
  fi
  set +e
  wait "$pid"
  rc=$?
  set -e
  [ "$rc" -eq 2 ] || fail "x,y stopped by SIG$sig ended with $rc, not 2"
done
echo "ok"
