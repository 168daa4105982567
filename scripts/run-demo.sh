#!/usr/bin/env bash
# Creates a fresh demo installation with the generator and exports every data set with
# kaldeo-export, on the embedded engine (no server). Called by scripts/demo.sh after the
# release build; can be run again on its own.
#
#   KALDEO_DEMO_DIR      where the installation goes (default ./demo); recreated on each run
#   KALDEO_DEMO_BUILD    build folder with the programs (default ./build/release)
#   KALDEO_DEMO_ENTRIES  journal entries of the main data set (default 2000)
set -euo pipefail
repo=$(realpath "$(dirname "$0")/..")
# Folders given relative are taken from where the script was started.
build=$(realpath -m "${KALDEO_DEMO_BUILD:-$repo/build/release}")
demo=$(realpath -m "${KALDEO_DEMO_DIR:-$repo/demo}")
cd "$repo"
entries=${KALDEO_DEMO_ENTRIES:-2000}
gen=$build/schema/kaldeo-gen
tool=$build/src/cli/kaldeo-export

for p in "$gen" "$tool" "$build/firebird/plugins/udr/libkaldeo_udr.so"; do
  if [ ! -x "$p" ]; then
    echo "demo: $p is missing; build first (cmake --preset release && cmake --build --preset release)" >&2
    exit 1
  fi
done

# Only a folder this script made (or an empty one) is ever removed.
if [ -e "$demo" ]; then
  if [ -f "$demo/env.sh" ] || [ -f "$demo/kaldeo.env" ] || [ -z "$(ls -A "$demo")" ]; then
    rm -rf -- "$demo"
  else
    echo "demo: $demo exists and is not a demo installation; choose another KALDEO_DEMO_DIR" >&2
    exit 1
  fi
fi

echo "== Creating the demo installation in $demo"
FIREBIRD="$build/firebird" "$gen" demo "$demo" --entries "$entries"

# Everything the programs need to use this installation.
{
  echo "# Demo installation of the Kaldeo linking programs: source this file (. demo/env.sh)."
  cat "$demo/kaldeo.env"
  echo "export FIREBIRD_LOCK='$demo/firebird'"
  # The build's private engine root, with the project's plugin: never the machine's own.
  echo "export FIREBIRD='$build/firebird'"
  echo "export PATH='$build/src/cli:$build/src/app:$build/schema':\"\$PATH\""
  echo "# The demo administrator (job level 9). Demo credentials only."
  echo "export KALDEO_OPERATOR=10"
  echo "export KALDEO_PASSWORD=kanri"
} >"$demo/env.sh"
# shellcheck disable=SC1091
. "$demo/env.sh"

mapfile -t folders < <(find "$demo" -name qzacc.fdb -printf '%h\n' | sort)
if [ "${#folders[@]}" -eq 0 ]; then
  echo "demo: the generator made no data sets" >&2
  exit 1
fi
mkdir -p "$demo/out"
args=()
for f in "${folders[@]}"; do
  args+=(--data-dir "$f" --out "$demo/out/$(basename "$f").xml")
done

echo
echo "== Exporting ${#folders[@]} data sets with kaldeo-export (operator $KALDEO_OPERATOR)"
set +e
kaldeo-export "${args[@]}" >"$demo/out/outcomes.txt" 2>"$demo/out/messages.txt"
rc=$?
set -e
echo "-- Outcomes (stdout):"
sed 's/^/   /' "$demo/out/outcomes.txt"
echo "-- Messages (stderr):"
sed '/^$/d; s/^/   /' "$demo/out/messages.txt"
echo "-- Exit code: $rc (0 only when every file was created)"

failed=0
for f in "${folders[@]}"; do
  name=$(basename "$f")
  out="$demo/out/$name.xml"
  echo
  if [ -f "$out" ]; then
    echo "== $name: $out ($(stat -c %s "$out") bytes, Shift_JIS XML); first lines:"
    # The file is CP932 (Windows' Shift_JIS); xmllint's own Shift_JIS table lacks some of its
    # characters, so it is converted first, only for showing.
    iconv -f CP932 -t UTF-8 "$out" | sed '1s/encoding="Shift_JIS"/encoding="UTF-8"/' |
      xmllint --format - | sed -n '2,22p' | sed 's/^/   /' || echo "   (cannot show the file)"
  else
    line=$(awk -F'\t' -v d="$f" '$3 == d' "$demo/out/outcomes.txt")
    if [[ "$line" == *"データバージョン"* ]]; then
      echo "== $name: refused, as it must be: its data version is older than 10.0.0 ($(cut -f5 <<<"$line")); no file."
    else
      echo "== $name: NOT created" >&2
      failed=1
    fi
  fi
done

echo
if [ "$failed" -ne 0 ]; then
  echo "demo: a data set that should have been exported was not; see the messages above" >&2
  exit 1
fi
echo "Demo finished: the files are in $demo/out"
echo "Use the installation yourself with:  . $demo/env.sh && kaldeo-export --help"
