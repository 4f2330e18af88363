#!/usr/bin/env bash
# A call's cost through a home router's NAT, side by side with Debian's baresip on the same
# calls: both dial from the network lab's home (STUN for the NAT) a baresip line on its
# Internet side that answers at once and plays a tone, and talk for SECONDS.
#   - set-up time: dial until the far end's 180 Ringing is back at the caller;
#   - CPU time of the calling process over the connected call, and its largest resident
#     memory (VmRSS) during the call.
# The engine is measured in talvoro-far-end, the engine library in a process with no
# window; both callers play and record through the same private PulseAudio server.
# Codecs: PCMU, then opus (the far end offers only the one).
#   bench/nat_call_bench.sh [BUILD_DIR] [SECONDS]
# Builds its own lab (needs root); exits 77 where namespaces cannot be made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}

if [ -z "${NETLAB_HOME:-}" ]; then
  exec "$root/tools/netlab/netlab" run -- "$0" "$build" "$seconds"
fi
command -v baresip >/dev/null || { echo "nat_call_bench: baresip is not installed" >&2; exit 77; }

# baresip leaves a core file when it is ended with a signal.
ulimit -c 0
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Both callers' sound: a private server with a speaker and a microphone playing a tone.
mkdir -p "$work/pulse/run"
chmod 700 "$work/pulse/run"
cat >"$work/pulse/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
load-module module-null-sink sink_name=speaker
load-module module-null-sink sink_name=mic_feed
load-module module-sine sink=mic_feed frequency=700
set-default-sink speaker
set-default-source mic_feed.monitor
EOF
printf 'autospawn = no\n' >"$work/pulse/client.conf"
HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse/run pulseaudio -n -F "$work/pulse/server.pa" \
  --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  2>"$work/pulse/log" &
pids+=($!)
export PULSE_SERVER=unix:$work/pulse/native PULSE_CLIENTCONFIG=$work/pulse/client.conf
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

sip=$NETLAB_SIP_SERVER
stun_host=${NETLAB_STUN_SERVER%:*}

# baresip's configuration in folder $1: codec module $2, sound through ALSA (or a tone
# for the far end, which has no sound server), and the account line $3.
baresip_config() {
  local dir="$1" codec="$2" account="$3" source="alsa,default" player="alsa,default"
  mkdir -p "$dir"
  if [ "$dir" = "$work/far" ]; then
    source="ausine,1100"
    player="alsa,null"
  fi
  cat >"$dir/config" <<EOF
poll_method epoll
sip_listen 0.0.0.0:0
audio_player $player
audio_source $source
audio_alert alsa,null
ausrc_srate 48000
ausrc_channels 2
module_path /usr/lib/baresip/modules
module $codec
module ausine.so
module alsa.so
module stun.so
module account.so
module menu.so
EOF
  echo "$account" >"$dir/accounts"
}

# Runs a command with each line of its output stamped with the time it was read, into $1.
stamped() {
  local log="$1"
  shift
  "$@" 2>&1 | while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$log"
}

wait_for_line() {
  local log="$1" pattern="$2"
  for _ in $(seq 400); do
    grep -q -- "$pattern" "$log" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "nat_call_bench: no '$pattern' in $log" >&2
  return 1
}

line_time() {
  grep -m1 -- "$2" "$1" | cut -d' ' -f1
}

cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# Talks for the call's length, then prints "set-up-ms cpu-ms max-rss-kib" for process $1
# whose stamped log is $2, dialled at $3.
measure_call() {
  local pid="$1" log="$2" dialled="$3" ringing before after rss=0 current
  ringing=$(line_time "$log" "$ring_pattern")
  before=$(cpu_ticks "$pid")
  for _ in $(seq "$seconds"); do
    sleep 1
    current=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
    [ "$current" -gt "$rss" ] && rss=$current
  done
  after=$(cpu_ticks "$pid")
  awk -v d="$dialled" -v r="$ringing" -v c=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    -v rss="$rss" 'BEGIN { printf "%.0f %.0f %d\n", (r - d) * 1000, c * 1000 / hz, rss }'
}

call_from_engine() {
  local log="$work/engine.log"
  mkfifo "$work/engine.in"
  TALVORO_STUN_SERVER=$NETLAB_STUN_SERVER stamped "$log" "$build/bin/talvoro-far-end" \
    80000001 "$sip" <"$work/engine.in" &
  exec 3>"$work/engine.in"
  wait_for_line "$log" " registered"
  local pid dialled
  pid=$(pgrep -n -f "talvoro-far-end 80000001")
  dialled=$EPOCHREALTIME
  echo "call 90000002" >&3
  wait_for_line "$log" " answered"
  ring_pattern=" ringing" measure_call "$pid" "$log" "$dialled"
  echo "hangup" >&3
  echo "quit" >&3
  exec 3>&-
  wait
  rm -f "$work/engine.in"
}

call_from_baresip() {
  local codec="$1" log="$work/baresip.log"
  baresip_config "$work/caller" "$codec" \
    "<sip:80000002@$sip>;regint=0;outbound=\"sip:$sip\";medianat=stun;stunserver=\"stun:$stun_host\""
  stamped "$log" baresip -f "$work/caller" -e "/dial 90000002" &
  wait_for_line "$log" "connecting to"
  local pid dialled
  pid=$(pgrep -n -f "baresip -f $work/caller")
  dialled=$(line_time "$log" "connecting to")
  wait_for_line "$log" "Call established"
  ring_pattern="180 Ringing" measure_call "$pid" "$log" "$dialled"
  kill "$pid"
  wait
}

printf '%-6s %-9s %10s %12s %12s\n' codec caller "setup ms" "CPU ms/call" "max RSS KiB"
for codec in g711.so opus.so; do
  name=PCMU
  [ "$codec" = opus.so ] && name=opus
  baresip_config "$work/far" "$codec" "<sip:90000002@$sip>;auth_pass=x;answermode=auto"
  stamped "$work/far.log" ip netns exec "$NETLAB_NET" baresip -f "$work/far" &
  pids+=($!)
  wait_for_line "$work/far.log" "200 OK"
  printf '%-6s %-9s %10s %12s %12s\n' "$name" engine $(call_from_engine)
  printf '%-6s %-9s %10s %12s %12s\n' "$name" baresip $(call_from_baresip "$codec")
  kill "$(pgrep -n -f "baresip -f $work/far")" 2>/dev/null || true
  sleep 1
done
