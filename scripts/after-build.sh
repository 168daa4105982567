#!/usr/bin/env bash
# Installs what the build made for the Firebird engine: the UDR plugin with the server-side
# file routines and the password hash of the system database. Called after each build as
#   scripts/after-build.sh <preset>
# Idempotent. The file is replaced by a rename, so a server that has the old plugin loaded
# keeps running on the old copy.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
lib="build/$preset/udr/libkaldeo_udr.so"
dest=${KALDEO_UDR_DIR:-/usr/lib/x86_64-linux-gnu/firebird/3.0/plugins/udr}

if [ ! -f "$lib" ]; then
  echo "after-build: $lib not built" >&2
  exit 1
fi

SUDO=
if [ "$(id -u)" -ne 0 ] && [ ! -w "$(dirname "$dest")" ]; then SUDO=sudo; fi

if [ -f "$dest/libkaldeo_udr.so" ] && cmp -s "$lib" "$dest/libkaldeo_udr.so"; then
  exit 0
fi
$SUDO mkdir -p "$dest"
tmp="$dest/.libkaldeo_udr.so.$$"
$SUDO cp "$lib" "$tmp"
$SUDO chmod 0755 "$tmp"
$SUDO mv -f "$tmp" "$dest/libkaldeo_udr.so"
echo "after-build: installed $dest/libkaldeo_udr.so"
