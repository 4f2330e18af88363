#!/usr/bin/env bash
# Runs sip_transport_bench against a local SIP line of its own, with a private sound server
# whose microphone carries noise (calls without a microphone send no audio at all).
#   bench/sip_transport.sh [BUILD [ROUNDS [CALL_SECONDS]]]   BUILD defaults to build
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
shift || true
work=$(mktemp -d)
player=""
daemon=""
cleanup() {
  [ -n "$player" ] && kill "$player" 2>/dev/null
  [ -n "$daemon" ] && kill "$daemon" 2>/dev/null && wait "$daemon" 2>/dev/null
  "$root/tools/sip/sip-line" stop -d "$work/sip" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mapfile -t line < <("$root/tools/sip/sip-line" start -d "$work/sip" -w secret)

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
printf '%s\n' "load-module module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  "load-module module-null-sink sink_name=speaker" \
  "load-module module-null-sink sink_name=mic_feed" >"$work/server.pa"
printf 'autospawn = no\n' >"$work/client.conf"
HOME="$work/home" XDG_RUNTIME_DIR="$work/run" pulseaudio -n -F "$work/server.pa" \
  --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no >"$work/pulse.log" 2>&1 &
daemon=$!
export PULSE_SERVER="unix:$work/native" PULSE_CLIENTCONFIG="$work/client.conf" HOME="$work/home"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-source mic_feed.monitor
pactl set-default-sink speaker
pacat --playback --device=mic_feed --format=s16le --rate=16000 --channels=1 </dev/urandom &
player=$!

# Both by name, so that only the transport differs: a TLS server is verified by its name.
"$build/bin/sip_transport_bench" "localhost:${line[0]##*:}" "${line[1]}" "$work/sip/tls/ca.pem" "$@"
