#!/usr/bin/env bash
# A call's cost through a home router's NAT, side by side with Debian's baresip on the same
# calls: each caller dials from the network lab's home a baresip line on its Internet side
# that answers at once and plays a tone, and talks for SECONDS. Callers:
#   engine        the engine in talvoro-far-end (a process with no window): STUN and ICE;
#   baresip-stun  baresip with STUN alone (its media NAT module "stun");
#   baresip-ice   baresip gathering ICE candidates too ("ice"), like the engine. Baresip 1.0
#                 sends no audio when its ICE offer is answered without ICE, so this caller
#                 dials a second line that does ICE (and the connectivity checks) too.
# Measured per call:
#   - set-up: from the dial command until the far end's 180 Ringing is back at the caller;
#   - CPU time of the calling process over the connected call, and of the sound server;
#   - the calling process's largest resident memory during the call, all of it (VmRSS)
#     and its own pages alone (RssAnon, without the shared libraries).
# Like with like: mono, 20 ms packets, the sound card opened at the codec's rate, the same
# private PulseAudio server (a speaker and a microphone playing a tone) for every caller;
# opus at the engine's complexity (9) and bitrate (34 kbit/s). Baresip has no echo
# canceller; the engine's echo canceller is on or off as the client ships it.
# Every codec's callers take turns for ROUNDS rounds; the summary gives the median and the
# range of each column. NAT_CALL_CALLERS lists the callers to run (all three by default);
# TALVORO_SOUND_DRIVER=PulseAudio puts the engine on the media library's direct PulseAudio
# back end instead of ALSA through the server's plugin.
#   bench/nat_call_bench.sh [BUILD_DIR] [SECONDS] [ROUNDS]
# Builds its own lab (needs root); exits 77 where namespaces cannot be made.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-60}
rounds=${3:-3}

if [ -z "${NETLAB_HOME:-}" ]; then
  exec "$root/tools/netlab/netlab" run -- "$0" "$build" "$seconds" "$rounds"
fi
command -v baresip >/dev/null || { echo "nat_call_bench: baresip is not installed" >&2; exit 77; }

# baresip leaves a core file when it is ended with a signal.
ulimit -c 0
. "$root/bench/lib/work_folder.sh"
start_work

# Every caller's sound: a private server with a speaker and a microphone playing a tone (a
# source of its own, not a sink's monitor: the direct PulseAudio back end lists no monitors).
mkdir -p "$work/pulse/run"
chmod 700 "$work/pulse/run"
cat >"$work/pulse/server.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native
load-module module-null-sink sink_name=speaker
load-module module-sine-source source_name=mic frequency=700
set-default-sink speaker
set-default-source mic
EOF
printf 'autospawn = no\n' >"$work/pulse/client.conf"
HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse/run pulseaudio -n -F "$work/pulse/server.pa" \
  --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
  2>"$work/pulse/log" &
pulse_pid=$!
children+=("$pulse_pid")
export PULSE_SERVER=unix:$work/pulse/native PULSE_CLIENTCONFIG=$work/pulse/client.conf
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done

sip=$NETLAB_SIP_SERVER
stun_host=${NETLAB_STUN_SERVER%:*}
readonly control_port=45871
read -r -a callers <<<"${NAT_CALL_CALLERS:-engine baresip-stun baresip-ice}"

# baresip's configuration in folder $1: codec module $2 at rate $3, the account line $4.
# The far end plays a tone of its own; a caller uses the sound server through ALSA and
# takes its commands on a local TCP port.
baresip_config() {
  local dir="$1" codec="$2" rate="$3" account="$4" source="alsa,default" player="alsa,default"
  local channels=1
  local extra="module ctrl_tcp.so
ctrl_tcp_listen 127.0.0.1:$control_port"
  mkdir -p "$dir"
  if [ "${dir%/*}" = "$work/far" ]; then
    source="ausine,1100"
    player="alsa,null"
    rate=48000 channels=2 # the tone source knows no other format
    extra=""
  fi
  cat >"$dir/config" <<EOF
poll_method epoll
sip_listen 0.0.0.0:0
audio_player $player
audio_source $source
audio_alert alsa,null
ausrc_srate $rate
auplay_srate $rate
ausrc_channels $channels
auplay_channels $channels
opus_stereo no
opus_sprop_stereo no
opus_complexity 9
opus_bitrate 34000
module_path /usr/lib/baresip/modules
module $codec
module ausine.so
module alsa.so
module stun.so
module ice.so
module account.so
module menu.so
$extra
EOF
  echo "$account" >"$dir/accounts"
}

# Runs a command with each line of its output stamped with the time it was read, into $1.
# Standard output is made line-buffered so that each line is read when it is written.
stamped() {
  local log="$1"
  shift
  stdbuf -oL "$@" 2>&1 | while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$log"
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

status_kib() {
  awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"
}

# Talks for the call's length, then prints "set-up-ms cpu-ms sound-server-cpu-ms
# max-rss-kib max-anon-kib" for process $1 whose stamped log is $2, dialled at $3.
measure_call() {
  local pid="$1" log="$2" dialled="$3" ringing before after pulse_before pulse_after
  local rss=0 anon=0 current
  ringing=$(line_time "$log" "$ring_pattern")
  before=$(cpu_ticks "$pid")
  pulse_before=$(cpu_ticks "$pulse_pid")
  for _ in $(seq "$seconds"); do
    sleep 1
    current=$(status_kib "$pid" VmRSS)
    [ "$current" -gt "$rss" ] && rss=$current
    current=$(status_kib "$pid" RssAnon)
    [ "$current" -gt "$anon" ] && anon=$current
  done
  after=$(cpu_ticks "$pid")
  pulse_after=$(cpu_ticks "$pulse_pid")
  awk -v d="$dialled" -v r="$ringing" -v c=$((after - before)) \
    -v p=$((pulse_after - pulse_before)) -v hz="$(getconf CLK_TCK)" -v rss="$rss" \
    -v anon="$anon" \
    'BEGIN { printf "%.0f %.0f %.0f %d %d\n", (r - d) * 1000, c * 1000 / hz, p * 1000 / hz, rss, anon }'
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

# A baresip caller with media NAT module $3 ("stun" or "ice"), codec module $1 at rate $2,
# dialling number $4.
call_from_baresip() {
  local codec="$1" rate="$2" medianat="$3" number="$4" log="$work/baresip.log"
  baresip_config "$work/caller" "$codec" "$rate" \
    "<sip:80000002@$sip>;regint=0;outbound=\"sip:$sip\";medianat=$medianat;stunserver=\"stun:$stun_host\""
  stamped "$log" baresip -f "$work/caller" &
  wait_for_line "$log" "baresip is ready"
  local pid dialled command="{\"command\":\"dial\",\"params\":\"$number\",\"token\":\"1\"}"
  pid=$(pgrep -n -f "baresip -f $work/caller")
  exec 4<>"/dev/tcp/127.0.0.1/$control_port"
  dialled=$EPOCHREALTIME
  printf '%d:%s,' "${#command}" "$command" >&4
  wait_for_line "$log" "Call established"
  ring_pattern="180 Ringing" measure_call "$pid" "$log" "$dialled"
  exec 4>&-
  kill "$pid"
  wait
}

results="$work/results"
: >"$results"
printf '%-6s %-12s %5s %9s %8s %10s %10s %10s\n' codec caller round "setup ms" "CPU ms" \
  "sound ms" "RSS KiB" "anon KiB"
for codec in g711.so opus.so; do
  name=PCMU rate=8000
  [ "$codec" = opus.so ] && name=opus rate=48000
  # Two far ends: 90000002 without ICE, 90000003 with ICE.
  for line in 2 3; do
    medianat=""
    [ "$line" = 3 ] && medianat=";medianat=ice;stunserver=\"stun:$stun_host\""
    baresip_config "$work/far/$line" "$codec" "$rate" \
      "<sip:9000000$line@$sip>;auth_pass=x;answermode=auto$medianat"
    stamped "$work/far/$line.log" ip netns exec "$NETLAB_NET" baresip -f "$work/far/$line" &
    children+=($!)
    wait_for_line "$work/far/$line.log" "200 OK"
  done
  for round in $(seq "$rounds"); do
    for caller in "${callers[@]}"; do
      case "$caller" in
        engine) row=$(call_from_engine) ;;
        baresip-stun) row=$(call_from_baresip "$codec" "$rate" stun 90000002) ;;
        baresip-ice) row=$(call_from_baresip "$codec" "$rate" ice 90000003) ;;
      esac
      read -r -a fields <<<"$row"
      printf '%-6s %-12s %5s %9s %8s %10s %10s %10s\n' "$name" "$caller" "$round" "${fields[@]}" |
        tee -a "$results"
    done
  done
  kill $(pgrep -f "baresip -f $work/far/") 2>/dev/null || true
  sleep 1
done

echo
echo "median [min-max] of $rounds rounds, ${seconds}-s calls"
printf '%-6s %-12s %15s %19s %19s %21s %21s\n' codec caller "setup ms" "CPU ms" "sound ms" \
  "RSS KiB" "anon KiB"
for codec in PCMU opus; do
  for caller in "${callers[@]}"; do
    line="$(printf '%-6s %-12s' "$codec" "$caller")"
    for column in 4 5 6 7 8; do
      line+=$(awk -v c="$codec" -v r="$caller" -v k="$column" '$1 == c && $2 == r { print $k }' \
        "$results" | sort -n | awk '{ v[NR] = $1 }
          END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                printf " %9.0f [%.0f-%.0f]", m, v[1], v[NR] }')
    done
    echo "$line"
  done
done
