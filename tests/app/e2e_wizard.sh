#!/usr/bin/env bash
# The whole job by keys in the real kaldeo-wizard on a generated demo installation, as a
# person at the keyboard does it: logon as operator 11, the data selection dialog, corporation
# 0001, the period through the closing slot, a file in a temporary folder, the summary,
# "完了(F)" and the success box. The file must be byte-identical to what kaldeo-export writes
# for the same data set, tax basis and end slot; afterwards the data set is free in its
# information file and the operator has no logon entry left.
# Then the same started by a host (an X window of xev's, four-field command line): no file
# page, no success box, the host receives its result message (the codes themselves are read
# by x11_hostwindow) and the file is the host's, with the host's function id.
#
#   e2e_wizard.sh KALDEO-GEN KALDEO-WIZARD KALDEO-EXPORT SCREENSHOT-DIR
#
# Runs under an X server of its own (DISPLAY set); keys are typed with xdotool into the
# focused window.
set -euo pipefail
gen=$1 wizard=$2 tool=$3 shots=$4

work=$(mktemp -d /tmp/kaldeo-e2e.XXXXXX)
wizard_pid=
cleanup() {
  if [ -n "$wizard_pid" ] && kill -0 "$wizard_pid" 2>/dev/null; then kill -9 "$wizard_pid" 2>/dev/null || true; fi
  [ -n "${KALDEO_KEEP_TEST_TMP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  xwd -root -silent 2>/dev/null | /usr/bin/convert xwd:- "$shots/e2e_failure.png" 2>/dev/null || true
  [ -f "$work/wizard.log" ] && sed 's/^/wizard: /' "$work/wizard.log" >&2
  exit 1
}

# The limits are seconds of the clock, not rounds of the loop: on a loaded machine one
# xdotool call may take a second.
#
# A window that the wizard should show never comes once the wizard has ended (it could not
# open its display, it crashed): that fails at once, with its output, not at ctest's timeout.
wizard_gone() { [ -n "$wizard_pid" ] && ! kill -0 "$wizard_pid" 2>/dev/null; }

# Waits up to 30 s for the wizard to end, which must be with exit code 0; $1 ends the message.
wait_wizard_end() {
  local end=$((SECONDS + 30)) rc=0
  while kill -0 "$wizard_pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.1; done
  kill -0 "$wizard_pid" 2>/dev/null && fail "the wizard did not end$1"
  wait "$wizard_pid" || rc=$?
  wizard_pid=
  [ "$rc" = 0 ] || fail "the wizard ended with $rc$1"
}

# The id of the newest window whose name contains $1, waiting up to $2 seconds.
wait_window() {
  local name=$1 end=$((SECONDS + $2)) w
  while ((SECONDS < end)); do
    w=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | tail -1 || true)
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    wizard_gone && fail "the wizard ended while waiting for \"$name\""
    sleep 0.1
  done
  return 1
}

wait_gone() {
  local name=$1 end=$((SECONDS + $2))
  while ((SECONDS < end)); do
    xdotool search --onlyvisible --name "$name" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# The id of a window of the wizard's caption other than the form (a message box), waiting up
# to $2 seconds.
wait_box() {
  local form=$1 end=$((SECONDS + $2)) w
  while ((SECONDS < end)); do
    for w in $(xdotool search --onlyvisible --name "内訳概況書のカルデオ" 2>/dev/null); do
      if [ "$w" != "$form" ]; then
        echo "$w"
        return 0
      fi
    done
    wizard_gone && fail "the wizard ended while waiting for its message box"
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds until the window $1 is no longer shown.
wait_window_gone() {
  local id=$1 end=$((SECONDS + $2))
  while ((SECONDS < end)); do
    xdotool search --onlyvisible --name "" 2>/dev/null | grep -qx "$id" || return 0
    sleep 0.1
  done
  return 1
}

shot() { xwd -id "$1" -silent | /usr/bin/convert xwd:- "$shots/e2e_$2.png" 2>/dev/null || true; }

# "windowfocus --sync" waits for the focus without a limit, and on a loaded machine the focus
# event can be missed: the wait is bounded and falls back to asking once more without it.
focus() {
  timeout 10 xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1" 2>/dev/null || true
  sleep 0.3
}

# Where the run is, so that a run cut off by ctest's timeout shows the step it hung in.
step() { echo "e2e: $*"; }

# Logs on in the logon window by keys as operator $1 with password $2.
logon_as() {
  local logon
  step "logon as $1"
  logon=$(wait_window "ログイン" 60) || fail "no logon window"
  shot "$logon" logon
  focus "$logon"
  xdotool type --delay 30 "$1"
  xdotool key Tab
  xdotool type --delay 30 "$2"
  xdotool key Return # to OK
  sleep 0.3
  if xdotool search --onlyvisible --name "ログイン" >/dev/null 2>&1; then xdotool key Return; fi
  wait_gone "ログイン" 30 || fail "the logon did not end"
}

# Opens the data selection dialog from an empty page 2 and chooses the data set by its code.
choose_data() {
  local form=$1 code=$2 sel
  step "choose $code"
  focus "$form"
  xdotool key alt+n
  sleep 1
  xdotool key space # "データ選択を開く" has the focus on an empty page 2
  sel=$(wait_window "データ選択" 30) || fail "the data selection dialog did not open"
  shot "$sel" selection
  focus "$sel"
  xdotool type --delay 60 "$code"
  sleep 2 # the code search moves the selection when its timer ends
  xdotool key Return
  wait_gone "データ選択" 60 || fail "the data selection dialog did not close"
  # The connection runs in its own window, which takes the keys until it goes. On a loaded
  # machine it may not be shown yet when the dialog has gone: wait a moment for it to come.
  wait_window "接続中" 5 >/dev/null || true
  wait_gone "接続中" 60 || fail "the connection did not end"
}

"$gen" demo "$work/demo" --entries 400 >/dev/null
# shellcheck disable=SC1091
. "$work/demo/kaldeo.env"
export FIREBIRD_LOCK="$work/demo/firebird" QT_QPA_PLATFORM=xcb
# Under xvfb-run there is no session bus; libdbus's attempt to start one keeps an allocation
# that LeakSanitizer reports in the sanitizer build. Nothing here uses the bus.
export DBUS_SESSION_BUS_ADDRESS=disabled:
unset KALDEO_PASSWORD KALDEO_OPERATOR
data="$KALDEO_COMMON_APPDATA/TolvaneZaimu/data"
mkdir -p "$work/out"

# One run of the wizard by keys; $1 is the target file, $2 (optional) the host argument.
run_wizard() {
  local target=$1 host_arg=${2:-} form box w i
  if [ -n "$host_arg" ]; then
    "$wizard" "$host_arg" >"$work/wizard.log" 2>&1 &
  else
    "$wizard" >"$work/wizard.log" 2>&1 &
  fi
  wizard_pid=$!

  logon_as 11 keiri
  form=$(wait_window "内訳概況書のカルデオ" 30) || fail "no wizard window"
  choose_data "$form" C0001
  sleep 1
  shot "$form" page2

  focus "$form"
  xdotool key alt+n # page 3: the whole year through the closing slot is preset
  sleep 1
  shot "$form" page3
  if [ -z "$host_arg" ]; then
    xdotool key alt+n # page 4
    sleep 1
    xdotool key ctrl+a
    xdotool type --delay 20 "$target"
  fi
  xdotool key alt+n # the summary
  sleep 1
  wait_gone "残高の集計中" 60 || fail "the balance check did not end"
  sleep 2
  shot "$form" page5
  step "finish"
  xdotool key alt+f # 完了(F)

  if [ -z "$host_arg" ]; then
    box=$(wait_box "$form" 60) || fail "no message box after 完了"
    shot "$box" done
    focus "$box"
    xdotool key Return
  fi
  step "wait for the wizard to end"
  wait_wizard_end ""
}

run_wizard "$work/out/wizard.xml"

[ -s "$work/out/wizard.xml" ] || fail "no intermediate file"
step "kaldeo-export and the data set's marks"
KALDEO_OPERATOR=11 KALDEO_PASSWORD=keiri "$tool" --data-dir "$data/0001" --out "$work/out/tool.xml" \
  --end-slot 15 --tax 0 >/dev/null 2>"$work/tool.log" || { cat "$work/tool.log" >&2; fail "kaldeo-export failed"; }
cmp "$work/out/wizard.xml" "$work/out/tool.xml" || fail "the wizard's file differs from kaldeo-export's"

status=$(iconv -f CP932 -t UTF-8 "$data/0001/qzacc.ini" | tr -d '\r' | sed -n 's/^STATUS=//p' | head -1)
[ "$status" = 1 ] || fail "the data information file says STATUS=$status, not 1"

rows=$(echo "select 'ROWS=' || count(*) from LOGONUSERLIST;" |
  timeout 60 isql-fb -q -user SYSDBA "$data/qzdef.fdb" | sed -n 's/.*ROWS=\([0-9]*\).*/\1/p')
[ "$rows" = 0 ] || fail "LOGONUSERLIST still holds $rows row(s)"

# A second company in the same sitting: page 4 offers the file remembered from 0001's last run
# (kaldeo-export's, which shares the wizard's settings), and
# Next asks before replacing it with 0003's data. Cancel keeps 0001's file byte for byte; No
# puts a name of 0003's own into the field, and that file is made.
step "0003 after 0001 in one sitting"
cp "$work/out/tool.xml" "$work/out/first.xml"
"$wizard" >"$work/wizard.log" 2>&1 &
wizard_pid=$!
logon_as 11 keiri
form=$(wait_window "内訳概況書のカルデオ" 30) || fail "no wizard window"
choose_data "$form" M0003
focus "$form"
xdotool key alt+n # page 3
sleep 1
xdotool key alt+n # page 4, the remembered file
sleep 1
shot "$form" page4_remembered
xdotool key alt+n
box=$(wait_box "$form" 30) || fail "no question before another company's file is replaced"
shot "$box" replace_question
focus "$box"
xdotool key Escape
wait_window_gone "$box" 30 || fail "Cancel did not close the question"
cmp "$work/out/tool.xml" "$work/out/first.xml" || fail "Cancel changed 0001's file"
focus "$form"
xdotool key alt+n
box=$(wait_box "$form" 30) || fail "no question the second time"
focus "$box"
xdotool key alt+n # いいえ(N): the data set's own name
wait_window_gone "$box" 30 || fail "No did not close the question"
focus "$form"
xdotool key alt+n # the summary
sleep 1
wait_gone "残高の集計中" 60 || fail "the balance check did not end"
sleep 2
shot "$form" page5_own_file
xdotool key alt+f # 完了(F)
box=$(wait_box "$form" 60) || fail "no message box after 完了 for 0003"
focus "$box"
xdotool key Return
wait_wizard_end " for 0003"
cmp "$work/out/tool.xml" "$work/out/first.xml" || fail "0001's file was replaced"
own=$(find "$work/out" -maxdepth 1 -name '0003_*.xml' | head -1)
[ -n "$own" ] || fail "no file of 0003's own in $(ls "$work/out")"
KALDEO_OPERATOR=11 KALDEO_PASSWORD=keiri "$tool" --data-dir "$data/0003" --out "$work/out/tool-0003.xml" \
  >/dev/null 2>"$work/tool.log" || { cat "$work/tool.log" >&2; fail "kaldeo-export failed for 0003"; }
cmp "$own" "$work/out/tool-0003.xml" || fail "0003's file differs from kaldeo-export's"

# Started by a host: an X window that prints what it receives.
step "started by a host"
xev -name kaldeo-e2e-host >"$work/host.log" 2>&1 &
xev_pid=$!
host=$(wait_window "kaldeo-e2e-host" 90) || fail "no host window"
run_wizard "$work/out/host.xml" "$host,1234,5,$work/out/host.xml"
sleep 1
kill "$xev_pid" 2>/dev/null || true
# The host's function id is the one difference: it stands in the file's SYSTEM element.
grep -q '<FUNCTIONID>5</FUNCTIONID>' "$work/out/host.xml" || fail "the host's file lacks its function id"
LC_ALL=C sed 's#<FUNCTIONID>5</FUNCTIONID>#<FUNCTIONID>1</FUNCTIONID>#' "$work/out/host.xml" >"$work/out/host-as-tool.xml"
cmp "$work/out/host-as-tool.xml" "$work/out/tool.xml" || fail "the host's file differs from kaldeo-export's"
grep -A3 'ClientMessage' "$work/host.log" >&2 || true
grep -q '_KALDEO_POST_MESSAGE' "$work/host.log" || fail "the host received no result"

# The version gate: a data list row that says 10.2 over a data set of version 9, chosen by
# operator 10, shows the version question; OK opens the data selection again.
echo "update DATALIST set VER_MAJOR = 10, VER_MINOR1 = 2, VER_TEXT = '10.2' where DATACODE = 'C0005'; commit;" |
  timeout 60 isql-fb -q -user SYSDBA "$data/qzdef.fdb"
"$wizard" >"$work/wizard.log" 2>&1 &
wizard_pid=$!
logon_as 10 kanri
form=$(wait_window "内訳概況書のカルデオ" 30) || fail "no wizard window"
choose_data "$form" C0005
box=$(wait_box "$form" 30) || fail "no version question"
shot "$box" version_question
focus "$box"
xdotool key Return
wait_window "データ選択" 30 >/dev/null || fail "OK on the version question did not reopen the data selection"
kill -9 "$wizard_pid"
wizard_pid=

echo "e2e: the wizard wrote the same file as kaldeo-export, by itself and started by a host; the version gate reopens the selection"
