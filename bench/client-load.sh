#!/usr/bin/env bash
# Many desks exporting through one data server at once: N kaldeo-export runs started together
# against the test server (scripts/firebird-server.sh), each with its own intermediate file of
# the same data set. Prints the clients, the wall time, the failures and whether every file
# is byte-identical to the embedded export of the same data. Not part of ctest or CI.
#
#   bench/client-load.sh [--clients N] [--entries N] [--build DIR] [--kill-server SECONDS]
#
# Defaults: 16 clients, 2000 journal entries, build/release. Run it as root: it enters the
# test run's namespace with the test server itself (scripts/sandbox.sh --server).
#
# --kill-server S kills the server (SIGKILL, as in a power cut) S seconds after the clients
# started and starts it again at once. The runs it cut must fail and leave no file; the others
# must match the embedded export. Afterwards no logon entry may be left, and the same operator
# must log on at another desk at once; then a client killed (SIGKILL) in the middle of its
# run leaves a stale entry that the next logon of another desk replaces.
set -euo pipefail
cd "$(dirname "$0")/.."

clients=16
entries=2000
build=build/release
kill_server=
while [ $# -gt 0 ]; do
  case $1 in
  --clients) clients=$2; shift ;;
  --entries) entries=$2; shift ;;
  --build) build=$2; shift ;;
  --kill-server) kill_server=$2; shift ;;
  -h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "client-load: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "client-load: run it as root (it starts the test server in a namespace of its own)" >&2
  exit 1
fi
if [ -z "${KALDEO_FBSERVER_DIR:-}" ]; then
  exec scripts/sandbox.sh --server --build "$build" -- \
    bench/client-load.sh --clients "$clients" --entries "$entries" --build "$build" \
    ${kill_server:+--kill-server "$kill_server"}
fi

build=$(realpath "$build")
tool=$build/src/cli/kaldeo-export
gen=$build/schema/kaldeo-gen
for f in "$tool" "$gen"; do
  [ -x "$f" ] || { echo "client-load: $f is missing; build it first" >&2; exit 1; }
done
# shellcheck disable=SC1091
. "$KALDEO_FBSERVER_DIR/server.env"

work=$KALDEO_FB_DBDIR/client-load-$$
demo=$work/demo
out=$work/out
mkdir -p "$out"
FIREBIRD="$build/firebird" "$gen" demo "$demo" --entries "$entries" >/dev/null
# shellcheck disable=SC1091
. "$demo/kaldeo.env"
export FIREBIRD="$build/firebird" FIREBIRD_LOCK="$demo/firebird"
export KALDEO_OPERATOR=10 KALDEO_PASSWORD=kanri KALDEO_COMPUTERNAME=BENCH-DESK
folder=$(find "$demo" -name qzacc.fdb -printf '%h\n' | sort | head -n 1)
sysdir=$(dirname "$(find "$demo" -name qzdef.fdb | head -n 1)")
settings=$(find "$demo" -name TolvaneZaimu.ini | head -n 1)

# The reference: the same data set through the embedded engine, before the server sees it.
"$tool" --data-dir "$folder" --out "$out/embedded.xml" 2>/dev/null

python3 - "$settings" "$KALDEO_FB_PORT" "$sysdir" "$KALDEO_FB_PASSWORD" <<'PY'
import sys
path, port, sysdir, password = sys.argv[1:]
text = open(path, 'rb').read().decode('latin-1')
lines, skip = [], False
for line in text.splitlines():
    if line.strip().startswith('['):
        skip = line.strip().upper() == '[SERVER]'
    if not skip:
        lines.append(line)
lines += ['[SERVER]', 'HOSTNAME=localhost/' + port, 'GOGLOBAL=NO', 'GROUP=NO',
          'SYSDIR=' + sysdir, 'USER=TOLVANE', 'PASSWORD=' + password, '']
open(path, 'wb').write('\r\n'.join(lines).encode('latin-1'))
PY
chown -R firebird:firebird "$work"

start=$(date +%s.%N)
pids=()
for i in $(seq 1 "$clients"); do
  # Each run stands for a desk of its own: its own runtime folder (where the programs' "already
  # running" locks live).
  mkdir -m 0700 -p "$work/desk-$i"
  XDG_RUNTIME_DIR=$work/desk-$i \
  "$tool" --host "localhost/$KALDEO_FB_PORT" --data-dir "$folder" --out "$out/client-$i.xml" \
    >"$out/client-$i.out" 2>"$out/client-$i.err" &
  pids+=("$!")
done
if [ -n "$kill_server" ]; then
  sleep "$kill_server"
  kill -KILL "$KALDEO_FB_PID"
  while kill -0 "$KALDEO_FB_PID" 2>/dev/null; do sleep 0.05; done
  scripts/firebird-server.sh restart >/dev/null
  # shellcheck disable=SC1091
  . "$KALDEO_FBSERVER_DIR/server.env"
fi
failures=0
for p in "${pids[@]}"; do wait "$p" || failures=$((failures + 1)); done
end=$(date +%s.%N)

differ=0 partial=0
for i in $(seq 1 "$clients"); do
  if [ -n "$kill_server" ] && [ -s "$out/client-$i.err" ] && [ ! -e "$out/client-$i.xml" ]; then
    continue  # cut by the kill: failed, and left nothing
  fi
  cmp -s "$out/embedded.xml" "$out/client-$i.xml" || differ=$((differ + 1))
done
# No temporary or partial file beside the targets.
partial=$(find "$out" -name '*.xml' ! -name 'client-*.xml' ! -name embedded.xml | wc -l)
printf 'clients %d  wall %.2f s  failures %d  files differing from the embedded export %d  other files %d\n' \
  "$clients" "$(echo "$end - $start" | bc)" "$failures" "$differ" "$partial"
if [ -n "$kill_server" ]; then
  logon_entries() {
    echo "SELECT 'rows=' || COUNT(*) FROM LOGONUSERLIST;" |
      isql-fb -q -user "$KALDEO_FB_USER" -password "$KALDEO_FB_PASSWORD" \
        "localhost/$KALDEO_FB_PORT:$sysdir/qzdef.fdb" | sed -n 's/.*rows=\([0-9]*\).*/\1/p'
  }
  other_desk() {
    mkdir -m 0700 -p "$work/desk-$1"
    XDG_RUNTIME_DIR=$work/desk-$1 KALDEO_COMPUTERNAME=$1 \
      "$tool" --host "localhost/$KALDEO_FB_PORT" --data-dir "$folder" --out "$out/$1.xml" \
      >/dev/null 2>"$out/$1.err"
  }
  left=$(logon_entries)
  echo "what the cut desks saw (lines, by how many desks):"
  cat "$out"/client-*.err | sort | uniq -c | sort -rn | head -n 12
  echo "logon entries left: $(echo "SELECT PCNAME, LOGONTIME FROM LOGONUSERLIST;" |
    isql-fb -q -user "$KALDEO_FB_USER" -password "$KALDEO_FB_PASSWORD" \
      "localhost/$KALDEO_FB_PORT:$sysdir/qzdef.fdb" | tr -s ' \n' ' ')"
  other_ok=no
  other_desk OTHER-DESK && cmp -s "$out/embedded.xml" "$out/OTHER-DESK.xml" && other_ok=yes
  # A desk that dies in the middle of its run leaves its entry behind.
  mkdir -m 0700 -p "$work/desk-killed"
  XDG_RUNTIME_DIR=$work/desk-killed KALDEO_COMPUTERNAME=KILLED-DESK \
    KALDEO_TEST_PAUSE_AT_ROW=20 KALDEO_TEST_PAUSE_FILE="$work/paused" \
    "$tool" --host "localhost/$KALDEO_FB_PORT" --data-dir "$folder" --out "$out/killed.xml" \
    >/dev/null 2>&1 &
  victim=$!
  for _ in $(seq 600); do [ -e "$work/paused" ] && break; sleep 0.1; done
  stale_before=$(logon_entries)
  kill -KILL "$victim"
  wait "$victim" 2>/dev/null || true
  stale_ok=no
  other_desk THIRD-DESK && cmp -s "$out/embedded.xml" "$out/THIRD-DESK.xml" && stale_ok=yes
  stale_after=$(logon_entries)
  printf 'after the restart: logon entries %s  same operator at another desk: %s\n' "$left" "$other_ok"
  printf 'killed desk: entries while it ran %s  next desk logged on: %s  entries after %s\n' \
    "$stale_before" "$stale_ok" "$stale_after"
  if [ "$left" != 0 ] || [ "$other_ok" != yes ] || [ "$stale_ok" != yes ] || [ "$stale_after" != 0 ]; then
    failures_after=1
  fi
fi
if [ "$failures" -gt 0 ] && [ -z "$kill_server" ]; then
  for i in $(seq 1 "$clients"); do
    [ -s "$out/client-$i.err" ] && { echo "client $i:"; head -n 5 "$out/client-$i.err"; }
  done
fi
[ -n "${KALDEO_KEEP_BENCH:-}" ] || rm -rf "$work"
[ "$differ" -eq 0 ] && [ "$partial" -eq 0 ] && [ -z "${failures_after:-}" ] &&
  { [ -n "$kill_server" ] || [ "$failures" -eq 0 ]; }
