#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: first the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build (KALDEO_SKIP_ASAN=1 skips the latter),
# then each fuzzer for a few seconds (scripts/fuzz.sh).
#
# The builds, their tests and the test server each run on a private Firebird root: the
# machine's own Firebird service, its security database and its plugin folder are never
# touched, and the run fails if they changed while it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

[ -n "${KALDEO_TEST_NAMESPACE:-}" ] || scripts/setup.sh

# As root, the run gets a mount and a network namespace of its own. Debian's engine writes
# its log to /var/log/firebird whatever its root (the folder is built in): a private folder
# takes that place for the run. And the loopback is the run's own, so no test can reach a
# Firebird service of the machine (a test that expects no server on the default port would
# otherwise log on to it with a wrong password).
if [ "$(id -u)" -eq 0 ] && [ -z "${KALDEO_TEST_NAMESPACE:-}" ] && command -v unshare >/dev/null &&
  command -v ip >/dev/null && unshare --mount --net --propagation private true 2>/dev/null; then
  exec env KALDEO_TEST_NAMESPACE=1 unshare --mount --net --propagation private bash "$root/scripts/test.sh" "$@"
fi
engine_log=
if [ -n "${KALDEO_TEST_NAMESPACE:-}" ]; then
  ip link set lo up
  if [ -d /var/log/firebird ]; then
    engine_log=$(mktemp -d /tmp/kaldeo-fblog.XXXXXX)
    chown firebird:firebird "$engine_log" 2>/dev/null || true
    chmod 0770 "$engine_log"
    mount --bind "$engine_log" /var/log/firebird
  fi
fi

export TZ=Asia/Tokyo LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
# Two builds of the same sources: the compiler cache makes the second and every later run cheaper.
if command -v ccache >/dev/null 2>&1; then export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}; fi
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$root/build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# What the machine's own Firebird installation looks like before the run.
packaged_state() {
  local f
  for f in /var/lib/firebird/3.0/system/security3.fdb /etc/firebird/3.0/*.conf \
    /usr/lib/*/firebird/3.0/plugins/* /usr/lib/*/firebird/3.0/plugins/udr/*; do
    [ -e "$f" ] || continue
    if [ -f "$f" ]; then sha256sum "$f"; else echo "folder $f"; fi
  done 2>/dev/null | sort
}
before=$(packaged_state)

# The test server's state lives in a fresh folder that its user (firebird) can enter, also
# when this clone sits in a folder only root may enter.
KALDEO_FBSERVER_DIR=$(mktemp -d /tmp/kaldeo-fbserver.XXXXXX)
chmod 0755 "$KALDEO_FBSERVER_DIR"
export KALDEO_FBSERVER_DIR

finish() {
  local rc=$?
  if [ -n "${background_pid:-}" ]; then kill -- "-$background_pid" 2>/dev/null || true; fi
  if [ -x scripts/firebird-server.sh ]; then scripts/firebird-server.sh stop >/dev/null 2>&1 || true; fi
  rm -rf "$KALDEO_FBSERVER_DIR"
  if [ -n "$engine_log" ]; then
    # What the engine logged during the run (validation reports, server shutdowns).
    mkdir -p build && cat "$engine_log"/* >build/firebird-engine.log 2>/dev/null || true
    rm -rf "$engine_log"
  fi
  local after
  after=$(packaged_state)
  if [ "$before" != "$after" ]; then
    echo "test: the machine's own Firebird files changed during the run:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    rc=1
  fi
  exit "$rc"
}
trap finish EXIT

# Several tests at once: most of them wait on the engine, the disk or a child program rather
# than on the processor, and the longest start first (their COST in cmake/KaldeoOptions.cmake).
jobs=${KALDEO_TEST_JOBS:-$(($(nproc) + 2))}

build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

# A build started in the background at a low priority, while a suite runs in the foreground:
# the compiler takes only the processor time the tests leave. Its output goes to a log, shown
# when it fails.
background_pid=
background_log=
in_background() {
  background_log=$1
  shift
  # A session of its own, so that a failed run ends the whole build, compilers included.
  setsid nice -n 10 "$@" >"$background_log" 2>&1 &
  background_pid=$!
}
wait_background() {
  [ -n "$background_pid" ] || return 0
  local pid=$background_pid
  background_pid=
  if ! wait "$pid"; then
    echo "test: the build in the background failed ($background_log):" >&2
    tail -n 60 "$background_log" >&2
    return 1
  fi
  cat "$background_log"
}

start_server() {
  # The client/server tests need the server, which loads the plugin of the first build.
  if [ -x scripts/firebird-server.sh ]; then scripts/firebird-server.sh start; fi
  # From here on a test that needs the server fails without it instead of skipping, so a
  # server that died or never started cannot pass as green.
  if [ -x scripts/firebird-server.sh ] && scripts/firebird-server.sh status; then
    export KALDEO_REQUIRE_SERVER=1
  fi
}

run_suite() {
  local rc=0
  ctest --preset "$1" -j"$jobs" || rc=$?
  # A failed suite ends the run at once; the exit trap stops a build still in the background.
  if [ "$rc" != 0 ]; then exit "$rc"; fi
}

asan=1
[ "${KALDEO_SKIP_ASAN:-0}" != 1 ] || asan=0
# The fuzzers, briefly (a few minutes in all, with their build): each target for
# KALDEO_FUZZ_SECONDS on top of its kept corpus, which ctest has already replayed. A longer
# search is scripts/fuzz.sh with a larger budget; 0 skips them.
fuzz_seconds=${KALDEO_FUZZ_SECONDS:-15}
mkdir -p build

build_preset default
start_server
if [ "$asan" = 1 ]; then
  in_background build/asan-build.log bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan'
fi
run_suite default
wait_background
if [ "$asan" = 1 ]; then
  if [ "$fuzz_seconds" != 0 ]; then in_background build/fuzz-build.log scripts/fuzz.sh --build-only; fi
  run_suite asan
  wait_background
  if [ "$fuzz_seconds" != 0 ]; then scripts/fuzz.sh --run-only "$fuzz_seconds"; fi
elif [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds"
fi
