#!/usr/bin/env bash
# Generates a company data set of one million journal lines (500,000 entries) with the demo
# generator and reports the time taken, the peak memory of the generator and the time of
# the trial balance procedure over it. Not part of ctest.
#
#   bench/generate-million.sh [build folder] [entries]
# The build folder defaults to build/release (made by `cmake --preset release` and
# `cmake --build --preset release --target kaldeo-gen`); the data set is written to
# <build folder>/bench/million/qzacc.fdb and kept for the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
entries=${2:-500000}
gen="$build/schema/kaldeo-gen"
if [ ! -x "$gen" ]; then
  echo "bench: $gen is missing; build the kaldeo-gen target first" >&2
  exit 1
fi
out="$(cd "$build" && pwd)/bench/million"
rm -rf "$out"
mkdir -p "$out"
db="$out/qzacc.fdb"

echo "bench: generating $entries entries ($((entries * 2)) journal lines) into $db"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "bench: generator %e s, peak memory %M KiB" "$gen" company "$db" --entries "$entries"
else
  time "$gen" company "$db" --entries "$entries"
fi

export FIREBIRD_LOCK="$out/firebird" FIREBIRD_TMP="$out/firebird"
lines=$(echo "SELECT COUNT(*) FROM SIWAKE;" | isql-fb -q -user SYSDBA "$db" | awk 'NF==1 && $1 ~ /^[0-9]+$/ {print $1}')
echo "bench: $lines journal lines stored"
for tax in 0 1; do
  start=$(date +%s.%N)
  echo "SELECT COUNT(*) FROM SP_SISANHYO($tax, '', '');" | isql-fb -q -user SYSDBA "$db" >/dev/null
  end=$(date +%s.%N)
  echo "bench: trial balance (TAX=$tax) in $(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.2f", b - a}') s"
done
