#!/usr/bin/env bash
# Pictures of the wizard's progress windows while the real program works on a data set of one
# million journal lines: "接続中" (the data set's connection), "残高の集計中" (the summary's
# balance check) and "連動データの作成中" (the export, twice, to show the animation moving),
# then the success box. Keys are typed with xdotool under Xvfb, as a person would. Not part
# of ctest: the data set takes about a minute to generate and each read several seconds.
#
#   xvfb-run -a -s "-screen 0 1280x1024x24" bench/wizard-progress-shots.sh [build folder] [entries]
# The build folder (default build/default) needs kaldeo-wizard and kaldeo-gen; the
# installation is kept in <build>/million and made again only when it is missing. Pictures go
# to <build>/screenshots/million_*.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/default}")
entries=${2:-500000}
wizard="$build/src/app/kaldeo-wizard"
gen="$build/schema/kaldeo-gen"
demo="$build/million/demo"
shots="$build/screenshots"
work=$(mktemp -d /tmp/kaldeo-million.XXXXXX)
trap 'rm -rf "$work"' EXIT
for p in "$wizard" "$gen"; do
  [ -x "$p" ] || { echo "bench: $p is missing; build it first" >&2; exit 1; }
done
export FIREBIRD="$build/firebird"
if [ ! -f "$demo/kaldeo.env" ]; then
  echo "bench: generating $entries entries into $demo"
  rm -rf "$demo"
  mkdir -p "$(dirname "$demo")"
  "$gen" demo "$demo" --entries "$entries"
fi
# shellcheck disable=SC1091
. "$demo/kaldeo.env"
export FIREBIRD_LOCK="$demo/firebird" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled:
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$shots"

shot() { xwd -id "$1" -silent | /usr/bin/convert xwd:- "$shots/$2.png" && echo "bench: $shots/$2.png"; }
# The newest shown window whose name contains $1, waiting up to $2 seconds.
wait_window() {
  local i w
  for ((i = 0; i < $2 * 20; i++)); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.05
  done
  return 1
}
focus() { timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.3; }
fail() { echo "bench: $*" >&2; xwd -root -silent | /usr/bin/convert xwd:- "$shots/million_failure.png" || true; exit 1; }

"$wizard" >"$work/wizard.log" 2>&1 &
pid=$!
logon=$(wait_window "ログイン" 60) || fail "no logon window"
focus "$logon"
xdotool type --delay 30 11
xdotool key Tab
xdotool type --delay 30 keiri
xdotool key Return
sleep 0.3
xdotool key Return
sleep 2
form=$(wait_window "内訳概況書のカルデオ" 30) || fail "no wizard window"
focus "$form"
xdotool key alt+n
sleep 1
xdotool key space
sel=$(wait_window "データ選択" 60) || fail "no data selection dialog"
focus "$sel"
xdotool type --delay 60 C0001
sleep 2
xdotool key Return
if w=$(wait_window "接続中" 10); then shot "$w" million_progress_connect; fi
sleep 2
focus "$form"
xdotool key alt+n # page 3
sleep 1
xdotool key alt+n # page 4
sleep 1
xdotool key ctrl+a
xdotool type --delay 10 "$work/million.xml"
xdotool key alt+n # the summary, after the balance check
if w=$(wait_window "残高の集計中" 30); then
  sleep 0.5
  shot "$w" million_progress_summary_check
fi
for ((i = 0; i < 1200; i++)); do
  xdotool search --onlyvisible --name "残高の集計中" >/dev/null 2>&1 || break
  sleep 0.1
done
sleep 1
shot "$form" million_page5
xdotool key alt+f # 完了(F)
w=$(wait_window "連動データの作成中" 30) || fail "no progress window for the export"
sleep 0.5
shot "$w" million_progress_export
sleep 0.7
shot "$w" million_progress_export_later
box=
for ((i = 0; i < 1200; i++)); do
  box=$(xdotool search --onlyvisible --name "内訳概況書のカルデオ" 2>/dev/null | grep -vx "$form" | tail -1 || true)
  [ -n "$box" ] && break
  sleep 0.1
done
[ -n "$box" ] || fail "no box after the export"
shot "$box" million_done
focus "$box"
xdotool key Return
wait "$pid" || fail "the wizard ended with $?"
[ -s "$work/million.xml" ] || fail "no intermediate file"
echo "bench: the file has $(stat -c %s "$work/million.xml") bytes"
