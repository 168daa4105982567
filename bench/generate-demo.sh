#!/usr/bin/env bash
# Times the creation of the demo installation (system database, five company data sets,
# settings files). Not part of ctest.
#   bench/generate-demo.sh [build folder] [entries]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
entries=${2:-2000}
gen="$build/schema/kaldeo-gen"
if [ ! -x "$gen" ]; then
  echo "bench: $gen is missing; build the kaldeo-gen target first" >&2
  exit 1
fi
out="$(cd "$build" && pwd)/bench/demo"
rm -rf "$out"
/usr/bin/time -f "bench: demo installation in %e s, peak memory %M KiB" "$gen" demo "$out" --entries "$entries"
