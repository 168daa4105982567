#!/usr/bin/env bash
# Runs one command the way the test run does: as root in a mount and network namespace of its
# own (a private /var/log/firebird, a private loopback), optionally with the test server.
#
#   scripts/sandbox.sh [--server] [--build DIR] -- COMMAND...
#
# --server starts scripts/firebird-server.sh first (its state in a fresh folder, its plugin
# from DIR/udr, default build/default) and stops it afterwards; KALDEO_FBSERVER_DIR and
# KALDEO_REQUIRE_SERVER=1 are exported to the command. Without root, the command runs as it is.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

server=0
build=build/default
while [ $# -gt 0 ]; do
  case $1 in
  --server) server=1 ;;
  --build) build=$2; shift ;;
  --) shift; break ;;
  *) break ;;
  esac
  shift
done
[ $# -gt 0 ] || { echo "usage: scripts/sandbox.sh [--server] [--build DIR] -- COMMAND..." >&2; exit 2; }

if [ "$(id -u)" -eq 0 ] && [ -z "${KALDEO_TEST_NAMESPACE:-}" ]; then
  args=()
  [ "$server" = 1 ] && args+=(--server)
  exec env KALDEO_TEST_NAMESPACE=1 unshare --mount --net --propagation private \
    bash "$root/scripts/sandbox.sh" "${args[@]}" --build "$build" -- "$@"
fi

engine_log=
if [ -n "${KALDEO_TEST_NAMESPACE:-}" ] && [ "$(id -u)" -eq 0 ]; then
  ip link set lo up
  if [ -d /var/log/firebird ]; then
    engine_log=$(mktemp -d /tmp/kaldeo-fblog.XXXXXX)
    chown firebird:firebird "$engine_log" 2>/dev/null || true
    chmod 0770 "$engine_log"
    mount --bind "$engine_log" /var/log/firebird
  fi
fi

finish() {
  local rc=$?
  if [ "$server" = 1 ]; then scripts/firebird-server.sh stop >/dev/null 2>&1 || true; rm -rf "$KALDEO_FBSERVER_DIR"; fi
  if [ -n "$engine_log" ]; then
    cat "$engine_log"/* >"$build/firebird-engine.log" 2>/dev/null || true
    rm -rf "$engine_log"
  fi
  exit "$rc"
}
trap finish EXIT

if [ "$server" = 1 ]; then
  KALDEO_FBSERVER_DIR=$(mktemp -d /tmp/kaldeo-fbserver.XXXXXX)
  chmod 0755 "$KALDEO_FBSERVER_DIR"
  export KALDEO_FBSERVER_DIR KALDEO_UDR_LIBRARY="$build/udr/libkaldeo_udr.so"
  scripts/firebird-server.sh start
  export KALDEO_REQUIRE_SERVER=1
fi
"$@"
