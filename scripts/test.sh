#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: first the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build (KALDEO_SKIP_ASAN=1 skips the latter).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh

export TZ=Asia/Tokyo LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$root/build/runtime}"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

run_preset() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  if [ -x scripts/after-build.sh ]; then scripts/after-build.sh "$preset"; fi
  ctest --preset "$preset" -j"$(nproc)"
}

trap '[ -x scripts/firebird-server.sh ] && scripts/firebird-server.sh stop >/dev/null 2>&1 || true' EXIT
if [ -x scripts/firebird-server.sh ]; then scripts/firebird-server.sh start; fi

run_preset default
if [ "${KALDEO_SKIP_ASAN:-0}" != 1 ]; then
  run_preset asan
fi
