#!/usr/bin/env bash
# Sets up the machine and builds the Debian package in build/package (no tests, no
# GoogleTest), then checks it with lintian. Installs nothing but the build's packages.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset package >/dev/null
cmake --build --preset package
(cd build/package && cpack -G DEB >/dev/null)
deb=$(ls build/package/kaldeo_*.deb)
lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
echo "package: $deb"
echo "install: sudo apt install ./$deb"
