#!/usr/bin/env bash
# kaldeo-wizard's own options through the real program, with no display to open: --help and
# --version answer on standard output and end with 0 before anything graphical starts; any
# other "--" argument is refused on standard error with 2, with no box and nothing printed.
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
echo "ok"
