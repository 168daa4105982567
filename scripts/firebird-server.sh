#!/usr/bin/env bash
# Starts and stops a private Firebird server for the client/server tests.
#
#   scripts/firebird-server.sh start    start it (no-op when ours is already running)
#   scripts/firebird-server.sh stop     stop it by its process id
#   scripts/firebird-server.sh status   exit 0 when ours is running
#   scripts/firebird-server.sh restart  start it again on the same port with the same users and
#                                       passwords (also after it was killed): the fault tests
#                                       stop or kill it and the installation keeps its settings
#
# The server runs as the user firebird on a free port (3051 upwards, never the packaged
# service's 3050). It never touches the packaged service or its files: it runs on a private
# Firebird root (scripts/firebird-root.sh) with its own security database, and stop ends only
# the process that start began. Its state lives in $KALDEO_FBSERVER_DIR (default
# /tmp/kaldeo-fbserver), a folder the user firebird can enter:
#   server.env  KALDEO_FB_HOST, KALDEO_FB_PORT, KALDEO_FB_USER, KALDEO_FB_PASSWORD,
#               KALDEO_FB_DBDIR (a folder the server may write; put test databases there),
#               KALDEO_FB_PID. Mode 0600: it holds the password.
#   root/       the server's Firebird root, with the project's UDR plugin
#               ($KALDEO_UDR_LIBRARY, default build/default/udr/libkaldeo_udr.so)
#   db/         the database folder, owned by firebird
#   lock/       the server's lock and temporary folder
# The users SYSDBA, TOLVANE and KALDEO_OTHER (a plain account that owns nothing, for the
# tests of what such an account can see) get a fresh random password at every start, set
# through the embedded engine in the server's own security database, made new at every start
# (not at a restart). The password has lower-case letters and digits only: the product settings file's
# PASSWORD is read lower-cased, so a client-mode installation can name this account.
set -euo pipefail
cd "$(dirname "$0")/.."

state=${KALDEO_FBSERVER_DIR:-/tmp/kaldeo-fbserver}
envfile="$state/server.env"
fbroot="$state/root"
security="$fbroot/security3.fdb"
server=/usr/sbin/firebird
udr=${KALDEO_UDR_LIBRARY:-build/default/udr/libkaldeo_udr.so}

running_pid() {
  [ -f "$envfile" ] || return 1
  local pid
  pid=$(sed -n 's/^KALDEO_FB_PID=//p' "$envfile")
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = firebird ] &&
    echo "$pid"
}

port_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

set_passwords() {
  local pw=$1 lockdir=$2
  # The private root's firebird.conf names this security database: without it, user
  # management through an embedded attachment would change the machine's own one.
  rm -f "$security"
  FIREBIRD=$fbroot FIREBIRD_LOCK=$lockdir FIREBIRD_TMP=$lockdir isql-fb -q -b -user SYSDBA >/dev/null <<SQL
create database '$security';
create or alter user SYSDBA password '$pw' using plugin Srp;
create or alter user TOLVANE password '$pw' using plugin Srp;
create or alter user KALDEO_OTHER password '$pw' using plugin Srp;
commit;
SQL
  # The embedded engine ran as root: give the file to the server's user.
  chown firebird:firebird "$security"
  chmod 0600 "$security"
}

start() {
  if pid=$(running_pid); then
    echo "firebird-server: already running (pid $pid)"
    return 0
  fi
  if [ "$(id -u)" -ne 0 ]; then
    # Developers may run the tests as themselves: the client/server cases are then skipped.
    echo "firebird-server: not root, no test server started (client/server tests are skipped)" >&2
    return 0
  fi
  if [ ! -x "$server" ] || ! id firebird >/dev/null 2>&1; then
    echo "firebird-server: $server or the user firebird is missing (run scripts/setup.sh)" >&2
    return 1
  fi
  if [ -e "$state" ] && [ "$(stat -c %u "$state")" != "$(id -u)" ]; then
    echo "firebird-server: $state belongs to another user; set KALDEO_FBSERVER_DIR" >&2
    return 1
  fi
  if [ ! -f "$udr" ]; then
    echo "firebird-server: $udr not built (build the default preset first)" >&2
    return 1
  fi
  mkdir -p "$state/db" "$state/lock"
  chmod 0755 "$state"
  scripts/firebird-root.sh "$fbroot" "$udr"
  chmod -R a+rX "$fbroot"
  chown firebird:firebird "$state/db" "$state/lock"
  chmod 0770 "$state/db" "$state/lock"

  local port=${KALDEO_FB_PORT:-3051}
  while ! port_free "$port"; do port=$((port + 1)); done

  local pw
  pw=$(head -c 64 /dev/urandom | base64 | tr -dc 'a-z0-9' | head -c 20)
  set_passwords "$pw" "$state/lock"
  launch "$port" || return 1

  write_env "$port" "$pw" "$launched_pid"
  echo "firebird-server: running on port $port (pid $launched_pid), settings in $envfile"
}

write_env() {
  local port=$1 pw=$2 pid=$3
  (
  umask 077
  cat >"$envfile.tmp" <<ENV
KALDEO_FB_HOST=127.0.0.1
KALDEO_FB_PORT=$port
KALDEO_FB_USER=SYSDBA
KALDEO_FB_PASSWORD=$pw
KALDEO_FB_DBDIR=$state/db
KALDEO_FB_PID=$pid
ENV
  mv -f "$envfile.tmp" "$envfile"
  )
}

# Starts the server on port $1 with the root, lock folder and security database in place;
# sets launched_pid.
launched_pid=
launch() {
  local port=$1
  FIREBIRD="$fbroot" FIREBIRD_LOCK="$state/lock" FIREBIRD_TMP="$state/lock" \
    setpriv --reuid=firebird --regid=firebird --init-groups \
    "$server" -p "$port" </dev/null >>"$state/server.log" 2>&1 &
  local pid=$!
  launched_pid=$pid

  local i
  for i in $(seq 1 50); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "firebird-server: the server ended at once, see $state/server.log" >&2
      return 1
    fi
    if ! port_free "$port"; then break; fi
    sleep 0.2
  done
  if port_free "$port"; then
    kill "$pid" 2>/dev/null || true
    echo "firebird-server: the server does not listen on port $port" >&2
    return 1
  fi
}

# The same server again after a stop or a kill: same port, same security database, so every
# installation configured with its passwords keeps working. Only a server this script started
# (its settings file is there) is restarted.
restart() {
  if [ ! -f "$envfile" ]; then
    echo "firebird-server: no settings in $envfile, nothing to restart" >&2
    return 1
  fi
  local port pw pid
  port=$(sed -n 's/^KALDEO_FB_PORT=//p' "$envfile")
  pw=$(sed -n 's/^KALDEO_FB_PASSWORD=//p' "$envfile")
  if pid=$(running_pid); then
    kill "$pid"
    local i
    for i in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  fi
  # The port of a killed server may linger for a moment.
  local i
  for i in $(seq 1 50); do
    port_free "$port" && break
    sleep 0.2
  done
  launch "$port" || return 1
  write_env "$port" "$pw" "$launched_pid"
  echo "firebird-server: restarted on port $port (pid $launched_pid)"
}

stop() {
  local pid
  if ! pid=$(running_pid); then
    rm -f "$envfile"
    return 0
  fi
  kill "$pid"
  local i
  for i in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -f "$envfile"
  echo "firebird-server: stopped (pid $pid)"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  status) running_pid >/dev/null ;;
  restart) restart ;;
  *)
    echo "usage: $0 start|stop|status|restart" >&2
    exit 2
    ;;
esac
