#!/usr/bin/env bash
# Many desks exporting through one data server at once: N kaldeo-export runs started together
# against the test server (scripts/firebird-server.sh), each with its own intermediate file of
# the same data set. Prints the clients, the wall time, the failures and whether every file
# is byte-identical to the embedded export of the same data. Not part of ctest or CI.
#
#   bench/client-load.sh [--clients N] [--entries N] [--build DIR]
#
# Defaults: 16 clients, 2000 journal entries, build/release. Run it as root: it enters the
# test run's namespace with the test server itself (scripts/sandbox.sh --server).
set -euo pipefail
cd "$(dirname "$0")/.."

clients=16
entries=2000
build=build/release
while [ $# -gt 0 ]; do
  case $1 in
  --clients) clients=$2; shift ;;
  --entries) entries=$2; shift ;;
  --build) build=$2; shift ;;
  -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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
    bench/client-load.sh --clients "$clients" --entries "$entries" --build "$build"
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
failures=0
for p in "${pids[@]}"; do wait "$p" || failures=$((failures + 1)); done
end=$(date +%s.%N)

differ=0
for i in $(seq 1 "$clients"); do
  cmp -s "$out/embedded.xml" "$out/client-$i.xml" || differ=$((differ + 1))
done
printf 'clients %d  wall %.2f s  failures %d  files differing from the embedded export %d\n' \
  "$clients" "$(echo "$end - $start" | bc)" "$failures" "$differ"
if [ "$failures" -gt 0 ]; then
  for i in $(seq 1 "$clients"); do
    [ -s "$out/client-$i.err" ] && { echo "client $i:"; head -n 5 "$out/client-$i.err"; }
  done
fi
[ -n "${KALDEO_KEEP_BENCH:-}" ] || rm -rf "$work"
[ "$failures" -eq 0 ] && [ "$differ" -eq 0 ]
