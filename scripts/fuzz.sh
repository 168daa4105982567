#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and
# runs each for a number of seconds. Not part of ctest. Inputs that break a property land in
# build/fuzz/crashes/<target>/; copy them to tests/platform/corpus/<target>/ so the regular
# tests replay them.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   targets: cp932 inifile registry
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets=${*:-cp932 inifile registry}
out=build/fuzz
mkdir -p "$out"
cxx=${CLANGXX:-clang++}
qt_cflags=$(pkg-config --cflags Qt6Core)
qt_libs=$(pkg-config --libs Qt6Core)
sources="src/platform/Cp932.cpp src/platform/IniFile.cpp src/platform/RegistryFile.cpp"
for t in $targets; do
  echo "== building fuzz_$t"
  # shellcheck disable=SC2086
  $cxx -std=c++20 -g -O1 -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc -Ifuzz $qt_cflags fuzz/fuzz_$t.cpp $sources $qt_libs -o "$out/fuzz_$t"
  corpus="$out/corpus/$t"
  crashes="$out/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  # Seeds: the replayed inputs of the regular tests.
  if [ -d "tests/platform/corpus/$t" ]; then cp -n tests/platform/corpus/$t/* "$corpus"/ 2>/dev/null || true; fi
  echo "== running fuzz_$t for ${seconds}s"
  "$out/fuzz_$t" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$crashes/" "$corpus"
done
