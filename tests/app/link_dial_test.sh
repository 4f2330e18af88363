#!/usr/bin/env bash
# The real client on an X display (Xvfb) against the local platform over HTTPS and the local
# SIP line: a second start with a tel: link fills the running client's dial box without
# dialling, and Enter, typed on the X keyboard, places the call; the call history row, in an
# account database only its owner may read, proves it.
#   link_dial_test.sh BIN_DIR SIP_LINE
set -euo pipefail
bin=$1
sip_line=$2
work=$(mktemp -d)
xvfb="" platform="" client=""
# Every step runs even when one before it fails: nothing started may outlive the test.
stop() { [ -n "$1" ] && kill "$1" && wait "$1"; }
cleanup() {
  set +e
  stop "$client"
  stop "$platform"
  "$sip_line" stop -d "$work/sip"
  stop "$xvfb"
  rm -rf "$work"
} >/dev/null 2>&1
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/client.out" ] && cat "$work/client.out" >&2
  exit 1
}
# Polls COMMAND every 0.2 s for up to SECONDS.
wait_for() {
  local seconds=$1; shift
  for _ in $(seq $((seconds * 5))); do "$@" && return 0; sleep 0.2; done
  return 1
}

# -noreset: without it the server starts over whenever its last client leaves.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
xvfb=$!
wait_for 10 test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$work/display")"

line=$("$sip_line" start -d "$work/sip" -w 123456 | sed -n 1p)
"$bin/talvoro-platformd" --port 0 --sip "$line" --tls-self-signed "$work/platform.db" \
  >"$work/platform.out" &
platform=$!
wait_for 10 grep -q 'https://' "$work/platform.out" || fail "the local platform did not start"
url=$(grep -o 'https://[0-9.:]*' "$work/platform.out" | head -n 1)

home=$work/home
mkdir -p "$home/config/Talvoro" "$home/run"
chmod 700 "$home/run"
printf 'autoupgrade=0\nAutoConnect=1\nSavePassWord=1\nsipUserName=80000001\nsipPassWord=123456\n' \
  >"$home/config/Talvoro/settings.conf"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/run TALVORO_PLATFORM_URL=$url \
  TALVORO_PLATFORM_CA_FILE=$work/tls/ca.pem
"$bin/talvoro" >"$work/client.out" 2>&1 &
client=$!

window() { xdotool search --onlyvisible --pid "$client" 2>/dev/null | head -n 1 || true; }
shown() { [ -n "$(window)" ]; }
wait_for 30 shown || fail "no client window"
win=$(window)
# Registered: the status label beside the account turns green (0, 128, 0).
registered() {
  local green
  green=$(import -window "$win" png:- 2>/dev/null |
    convert png:- -fill black +opaque '#008000' -fill white -opaque '#008000' \
      -format '%[fx:int(mean*w*h+0.5)]' info:)
  [ "${green:-0}" -gt 0 ]
}
wait_for 30 registered || fail "the client did not register with the SIP line"

database=$bin/data/80000001.mdb
calls() { sqlite3 "$database" "select count(*) from Call_Log where type='CALLOUT' and CALLED='88880001'"; }
before=$(calls)

"$bin/talvoro" tel:8888-0001 || fail "the link was not handed over (status $?)"
sleep 1
[ "$(calls)" = "$before" ] || fail "the link dialled by itself"
kill -0 "$client" || fail "the running client ended"

xdotool key Return
dialled() { [ "$(calls)" -gt "$before" ]; }
wait_for 20 dialled || fail "Enter did not place the call"
[ "$(stat -c %a "$database")" = 600 ] || fail "the account database is readable by others"
echo "link and Enter under X: ok"
