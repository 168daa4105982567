#!/bin/sh
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and
# runs each for a bounded time. Not part of ctest: scripts/test.sh runs it briefly after the
# tests, and a longer run is this script with a larger budget. Inputs that break a property
# land in build/fuzz/crashes/<target>/; copy them to tests/fuzz/corpus/<target>/ (and mend
# the fault) so that the regular tests replay them.
#
#   scripts/fuzz.sh [--build-only | --run-only] [seconds per target, default 60] [target ...]
#   targets: cp932 inifile registry wizardargs cliargs clilist namedparams sjistext
#            xmltext xmldata
#
# --build-only builds the targets and runs none (the test run builds them while the sanitizer
# suite runs); --run-only runs what an earlier --build-only built.
# The exit status is 0 only when every target ran its time without breaking a property.
set -eu
cd "$(dirname "$0")/.."
mode=all
case ${1:-} in
--build-only) mode=build; shift ;;
--run-only) mode=run; shift ;;
esac
seconds=${1:-60}
[ $# -gt 0 ] && shift
all=$(for f in fuzz/fuzz_*.cpp; do f=${f#fuzz/fuzz_}; echo "${f%.cpp}"; done)
targets=${*:-$all}
out=build/fuzz
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found (scripts/setup.sh installs clang)" >&2
  exit 1
fi
# The targets are CMake targets of their own preset: they link the same libraries as the
# programs, so no list of sources here can fall behind the code.
if [ "$mode" != run ]; then
  echo "== building the fuzz targets"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
fi

failed=
for t in $targets; do
  [ "$mode" != build ] || continue
  [ -x "$out/fuzz_$t" ] || { echo "fuzz: fuzz_$t is not built (scripts/fuzz.sh --build-only)" >&2; exit 1; }
  corpus="$out/corpus/$t"
  crashes="$out/crashes/$t"
  mkdir -p "$corpus" "$crashes"
  # Seeds: the replayed inputs of the regular tests.
  if [ -d "tests/fuzz/corpus/$t" ]; then cp -n tests/fuzz/corpus/$t/* "$corpus"/ 2>/dev/null || true; fi
  echo "== running fuzz_$t for ${seconds}s"
  if ! "$out/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$crashes/" "$corpus" >"$out/fuzz_$t.log" 2>&1; then
    echo "fuzz: fuzz_$t broke a property; input in $crashes/, log in $out/fuzz_$t.log" >&2
    grep -m1 -E "property broken|ERROR: (AddressSanitizer|libFuzzer)|runtime error" "$out/fuzz_$t.log" >&2 || true
    failed="$failed $t"
  else
    grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz_$t.log" | tr '\n' ' '
    echo
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz: properties broken by:$failed" >&2
  exit 1
fi
