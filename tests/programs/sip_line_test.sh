#!/usr/bin/env bash
# The local SIP line's pid list and locks: kept in the user's own folders when there is no
# runtime folder, refused in ones someone else made or left open, and "stop" ends only the
# line's own processes; its answering line takes a caller's re-INVITEs.
#   sip_line_test.sh SIP_LINE
set -uo pipefail
line="$1"
work=$(mktemp -d)
victim=""
cleanup() {
  [ -n "$victim" ] && kill -KILL -- "-$victim" 2>/dev/null
  "$line" stop -d "$work/line" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
own="$work/talvoro-sip-line-$(id -u)"

# A program of the user's that is no part of any line, leading a process group of its own.
setsid sleep 300 </dev/null >/dev/null 2>&1 &
victim=$!

# A pid list that names it, in a given folder and in a default one open to everyone.
mkdir -p "$work/listed" "$own"
chmod 777 "$own"
echo "$victim" >"$work/listed/pids"
echo "$victim" >"$own/pids"
"$line" stop -d "$work/listed" || fail "stop with a foreign pid listed: status $?"
env -u XDG_RUNTIME_DIR TMPDIR="$work" "$line" stop 2>"$work/err" &&
  fail "stop accepted a default folder open to everyone"
grep -q "not a folder of this user's alone" "$work/err" || fail "no reason given: $(cat "$work/err")"
kill -0 "$victim" 2>/dev/null || fail "stop killed a process that was not the line's"

# A port lock folder open to everyone is refused: anyone could put links to the user's
# files among its lock files.
rm -rf "$own"
ports="$work/talvoro-ports-$(id -u)"
mkdir -p "$ports"
chmod 777 "$ports"
env -u XDG_RUNTIME_DIR TMPDIR="$work" "$line" stop 2>"$work/err" &&
  fail "accepted a port lock folder open to everyone"
grep -q "$ports is not a folder of this user's alone" "$work/err" ||
  fail "no reason given: $(cat "$work/err")"
rm -rf "$ports"

# The default folder made fresh is the user's alone, and stop ends what start started.
# Start's own lock is not a name of the shared temporary folder, where a link put there
# would lead it to empty a file of the user's.
echo "kept" >"$work/precious"
ln -s "$work/precious" "$work/talvoro-sip-line.lock"
env -u XDG_RUNTIME_DIR TMPDIR="$work" "$line" start >/dev/null || fail "start: status $?"
[ "$(cat "$work/precious")" = kept ] || fail "start emptied the file a link in the temporary folder named"
[ "$(stat -c %a "$own")" = 700 ] || fail "default folder mode $(stat -c %a "$own")"
proxy=$(head -n 1 "$own/pids" 2>/dev/null)

# The answering line takes a caller's re-INVITEs (hold and resume): its port is none of the
# proxy's own, whose requests the proxy would answer itself with 404.
scenarios="$(dirname "$line")/scenarios"
sed 's/@PAUSE_MS@/200/' "$scenarios/caller_hold.xml" >"$work/caller_hold.xml"
(cd "$work" && timeout 8 sipp -sf caller_hold.xml -s 88880001 -i 127.0.0.1 -p 0 -m 1 \
  -key from "<sip:13800138000@127.0.0.1>" -key rtp_port 40000 -trace_logs \
  -log_file "$work/hold.log" "127.0.0.1:$(cat "$own/port" 2>/dev/null)" >/dev/null 2>&1)
grep -q resumed "$work/hold.log" 2>/dev/null || fail "hold and resume of 88880001: $(cat "$work/hold.log" 2>/dev/null)"
env -u XDG_RUNTIME_DIR TMPDIR="$work" "$line" stop || fail "stop: status $?"
[ -n "$proxy" ] && kill -0 "$proxy" 2>/dev/null && fail "the line's proxy still runs"
exit $failed
