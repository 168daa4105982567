#!/usr/bin/env bash
# The Debian package as an administrator gets it: built from this build tree with CPack into
# a temporary folder, checked with lintian (no error), unpacked with dpkg-deb -x into a
# temporary root (never installed on the machine) and run from there: both --version, a demo
# export whose file is byte for byte the build tree's, the desktop entry, the AppStream data
# and every manual page rendered without a warning.
#
#   e2e_package.sh BUILD-DIR KALDEO-GEN KALDEO-EXPORT VERSION
set -euo pipefail
build=$1 gen=$2 tool=$3 version=$4
work=$(mktemp -d "${KALDEO_TEST_TMP:-/tmp}/kaldeo-package.XXXXXX")
cleanup() { [ -n "${KALDEO_KEEP_TEST_TMP:-}" ] || rm -rf "$work"; }
trap cleanup EXIT
# The checkers keep caches under the home: a private one, so that the machine stays as it was.
export HOME=$work/home XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME"
fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "== $*"; }

step "package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/kaldeo_*.deb)
[ "${#debs[@]}" -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single package: ${debs[*]}"
deb=${debs[0]}

step "lintian"
# Warnings and notes are shown; an error fails.
set +e
lintian --no-cfg --fail-on error "$deb" >"$work/lintian.log" 2>&1
rc=$?
set -e
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$rc" -eq 0 ] || fail "lintian reports an error"

step "contents"
dpkg-deb -x "$deb" "$work/root"
root=$work/root
dpkg-deb -c "$deb" | grep -q 'kaldeo-gen' && fail "the demo generator is in the package"
for f in usr/bin/kaldeo-export usr/bin/kaldeo-wizard usr/libexec/kaldeo/kaldeo-fbcheck \
  usr/share/man/man1/kaldeo-export.1.gz usr/share/man/ja/man1/kaldeo-wizard.1.gz \
  usr/share/icons/hicolor/scalable/apps/org.kaldeo.Wizard.svg usr/share/doc/kaldeo/copyright; do
  [ -f "$root/$f" ] || fail "$f is not in the package"
done
ls "$root"/usr/lib/*/kaldeo/libkaldeo_udr.so >/dev/null 2>&1 || fail "the UDR plugin is not under lib/<arch>/kaldeo"

step "--version"
[ "$("$root/usr/bin/kaldeo-export" --version)" = "kaldeo-export $version" ] || fail "kaldeo-export --version"
[ "$(env -u DISPLAY QT_QPA_PLATFORM=xcb "$root/usr/bin/kaldeo-wizard" --version)" = "kaldeo-wizard $version" ] ||
  fail "kaldeo-wizard --version"

step "demo export"
"$gen" demo "$work/demo" --entries 300 >/dev/null
# shellcheck disable=SC1091
. "$work/demo/kaldeo.env"
export FIREBIRD_LOCK="$work/demo/firebird" KALDEO_OPERATOR=10 KALDEO_PASSWORD=kanri
data="$KALDEO_COMMON_APPDATA/TolvaneZaimu/data/0001"
mkdir -p "$work/xml"
"$tool" --data-dir "$data" --out "$work/xml/build.xml" >/dev/null 2>"$work/build.log" ||
  { cat "$work/build.log" >&2; fail "the build tree's kaldeo-export failed"; }
# The unpacked program finds its data check helper from its own folder, not from the build.
env -u KALDEO_FBCHECK "$root/usr/bin/kaldeo-export" --data-dir "$data" --out "$work/xml/package.xml" \
  >/dev/null 2>"$work/package.log" || { cat "$work/package.log" >&2; fail "the unpacked kaldeo-export failed"; }
cmp "$work/xml/build.xml" "$work/xml/package.xml" || fail "the unpacked program's file differs"

step "desktop entry and AppStream data"
desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
out=$(desktop-file-validate "$root"/usr/share/applications/*.desktop 2>&1)
[ -z "$out" ] || fail "desktop-file-validate: $out"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.xml || fail "appstreamcli validate"

step "manual pages"
pages=("$root"/usr/share/man/man1/*.1.gz "$root"/usr/share/man/ja/man1/*.1.gz)
[ "${#pages[@]}" -eq 4 ] || fail "expected 4 manual pages, found ${#pages[@]}"
for page in "${pages[@]}"; do
  for lang in C.UTF-8; do
    LANG=$lang LC_ALL=$lang MANWIDTH=80 man --warnings -l "$page" >"$work/page.txt" 2>"$work/man.err" ||
      fail "man -l $page failed: $(cat "$work/man.err")"
    [ ! -s "$work/man.err" ] || fail "man -l $page under $lang warns: $(cat "$work/man.err")"
    grep -q -- '--version' "$work/page.txt" || fail "$page does not show --version"
  done
done
echo "ok"
