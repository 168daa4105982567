#!/usr/bin/env bash
# Sets up the machine, builds the programs, creates a demo installation and exports its
# data sets on the embedded engine (no server).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
# Only the programs (and the engine plugin, which the build puts into its private Firebird
# root, build/release/firebird); the tests are built by scripts/test.sh.
cmake --build --preset release --target kaldeo-gen kaldeo-export kaldeo-wizard kaldeo-fbcheck kaldeo_udr
if [ -x scripts/run-demo.sh ]; then
  scripts/run-demo.sh
else
  echo "demo: the programs are built in build/release"
fi
