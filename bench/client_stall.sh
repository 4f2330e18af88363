#!/usr/bin/env bash
# The whole client under a private Xvfb in the network lab (tools/netlab), as a user meets a
# network or a sound server that misbehaves: it signs in, retries while the settings dialog
# is opened and closed every 10 s, dials 88880001 a third of the way in and exits. The
# client's own stall meter (TALVORO_STALL_LOG) reports the longest gap of its event loop
# and the 99th percentile until the exit; the exit is timed from the click on "×" to the
# end of the process. Needs root (namespaces), Xvfb, xdotool and pulseaudio.
#   bench/client_stall.sh [-s SECONDS] [-b BUILD_DIR] [CASE...]
#     CASE: dns   the DNS server is unreachable; the SIP and STUN servers are names
#           stun  the STUN server drops everything
#           tls   the SIP server's TLS port accepts and never answers
#           sound a chosen speaker added and removed every second during a call
#           idle, idle-chosen   signed in and left alone beside a sound server, with no
#                 device chosen or with its speaker chosen: prints the client's CPU time
#                 in ms a minute in the worst_ms column
#     (default: dns stun tls sound, 300 s each, build/)
# Prints per case the longest gap of the window's event loop and the 99th percentile, as
# they came ("worst", "p99") and less the time the window thread waited for a processor
# ("own": the window's own work and waits, the machine's load taken out); the exit time;
# and the same four figures of the control, the same meter in a program of its own beside
# the client (stall_control): what the machine's load alone does. With CLIENT_STALL_LOGS=DIR
# the client's output, its and the control's lists of longest stalls and when the run did
# what (seconds since the client started) are kept there as CASE.log, CASE.stall,
# CASE.control and CASE.steps.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

if [ "${1:-}" = --inside ]; then
  shift
  case=$1 seconds=$2 bin=$3
  . "$root/bench/lib/work_folder.sh"
  start_work
  # Starts a command in the background and stops it when the run ends.
  keep() { "$@" >/dev/null 2>&1 & children+=($!); }

  # A server in the lab's Internet that takes what comes and never answers.
  silent_server() {
    keep ip netns exec "$NETLAB_NET" python3 -c '
import socket, sys, time
kind = socket.SOCK_DGRAM if sys.argv[1] == "udp" else socket.SOCK_STREAM
s = socket.socket(socket.AF_INET, kind)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("203.0.113.10", int(sys.argv[2])))
held = []
if kind == socket.SOCK_STREAM:
    s.listen(16)
    while True: held.append(s.accept())
while True: s.recv(2048)
' "$1" "$2"
    sleep 0.5
  }

  home=$work/home
  mkdir -p "$home/config/Talvoro" "$home/data" "$home/run"
  chmod 700 "$home/run"
  settings=$home/config/Talvoro/settings.conf
  printf 'language=English\nautoupgrade=0\nAppExitRemember=1\nAppExitNoHide=1\n' >"$settings"
  export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    XDG_RUNTIME_DIR=$home/run TALVORO_PLATFORM_URL=$NETLAB_PLATFORM_URL \
    TALVORO_UPDATE_URL=http://127.0.0.1:9 TALVORO_SIP_SERVER=$NETLAB_SIP_SERVER \
    TALVORO_STUN_SERVER=$NETLAB_STUN_SERVER
  wrap=()
  case "$case" in
    dns)
      # 192.0.2.53 is on the home network and nobody has it.
      echo "nameserver 192.0.2.53" >"$work/resolv.conf"
      wrap=(unshare -m sh -c 'mount --bind "$0" /etc/resolv.conf && exec "$@"'
            "$work/resolv.conf")
      TALVORO_SIP_SERVER=sip.example.test:5060 TALVORO_STUN_SERVER=stun.example.test:3478 ;;
    stun) silent_server udp 3479; TALVORO_STUN_SERVER=203.0.113.10:3479 ;;
    tls) silent_server tcp 5071; TALVORO_SIP_SERVER=sips:203.0.113.10:5071 ;;
    sound | idle | idle-chosen)
      pulse=$work/pulse
      mkdir -p "$pulse/home" "$pulse/run"
      chmod 700 "$pulse/run"
      printf 'load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n%s\n' \
        "$pulse/native" "load-module module-null-sink sink_name=speaker sink_properties=device.description=speaker" \
        >"$pulse/server.pa"
      printf 'autospawn = no\ncookie-file = %s\n' "$pulse/cookie" >"$pulse/client.conf"
      HOME=$pulse/home XDG_RUNTIME_DIR=$pulse/run keep pulseaudio -n -F "$pulse/server.pa" \
        --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=no
      export PULSE_SERVER=unix:$pulse/native PULSE_CLIENTCONFIG=$pulse/client.conf
      for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
      case "$case" in
        sound) echo "SpeakerDevice=PulseAudio: headset" >>"$settings" ;;
        idle-chosen) echo "SpeakerDevice=PulseAudio: speaker" >>"$settings" ;;
      esac ;;
    *) echo "client_stall: no case $case" >&2; exit 2 ;;
  esac

  # The meter's own timer would be most of an idle client's CPU.
  [[ "$case" = idle* ]] || export TALVORO_STALL_LOG=$work/stall
  # Xvfb picks a free display itself and writes its number once it listens.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  children+=($!)
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "client_stall: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=:$(cat "$work/display")

  "${wrap[@]}" "$bin/talvoro" >"$work/client.log" 2>&1 &
  client=$!
  started=$(date +%s%N)
  step() { echo "$((($(date +%s%N) - started) / 1000000)) ms: $1" >>"$work/steps"; }
  windows() { xdotool search --onlyvisible --pid "$client" 2>/dev/null || true; }
  # The client's visible window at least that tall.
  wait_window() {
    for _ in $(seq 300); do
      for w in $(windows); do
        eval "$(xdotool getwindowgeometry --shell "$w")"
        if [ "$HEIGHT" -ge "$1" ]; then echo "$w"; return 0; fi
      done
      sleep 0.1
    done
    echo "client_stall: no window; the client said:" >&2
    tail -n 20 "$work/client.log" >&2
    return 1
  }
  click() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xdotool mousemove $((X + $2)) $((Y + $3)) click 1
  }
  login=$(wait_window 500)
  click "$login" 120 231
  xdotool type --delay 40 80000001
  click "$login" 120 285
  xdotool type --delay 40 123456
  xdotool key Return
  sleep 3
  main=$(wait_window 500)

  # CPU time of all the client's threads, in ns.
  cpu_ns() { cat /proc/"$client"/task/*/schedstat | awk '{ sum += $1 } END { print sum }'; }
  if [[ "$case" = idle* ]]; then
    sleep 10
    before=$(cpu_ns)
    sleep "$seconds"
    echo "$case $(($(cpu_ns) - before)) $seconds" |
      awk '{ printf "%s %.0f\n", $1, $2 / 1e6 * 60 / $3 }'
    kill "$client"
    exit 0
  fi
  if [ "$case" = sound ]; then
    keep sh -c 'while :; do
      m=$(pactl load-module module-null-sink sink_name=headset sink_properties=device.description=headset)
      sleep 0.5; pactl unload-module "$m"; sleep 0.5; done'
  fi
  step "signed in"
  # The same timer in a program that does nothing else: what the machine's load alone
  # makes of it meanwhile.
  TALVORO_STALL_LOG=$work/control "$bin/stall_control" "$seconds" &
  control=$!
  start=$SECONDS
  dialled=0
  while [ $((SECONDS - start)) -lt "$seconds" ]; do
    # The settings dialog from the system menu, open for a second.
    eval "$(xdotool getwindowgeometry --shell "$main")"
    step "settings"
    xdotool mousemove $((X + 25)) $((Y + HEIGHT - 28)) click 1
    sleep 0.8
    xdotool key --delay 80 Down Down Down Return
    sleep 1
    xdotool key Escape
    if [ "$dialled" = 0 ] && [ $((SECONDS - start)) -ge $((seconds / 3)) ]; then
      step "dial"
      "${wrap[@]}" "$bin/talvoro" tel:88880001 >/dev/null 2>&1 || true
      sleep 0.5
      click "$main" 85 329  # the call button
      dialled=1
    fi
    sleep 8
  done

  eval "$(xdotool getwindowgeometry --shell "$main")"
  step "exit"
  from=$(date +%s%N)
  xdotool mousemove $((X + WIDTH - 19)) $((Y + 13)) click 1
  for _ in $(seq 600); do kill -0 "$client" 2>/dev/null || break; sleep 0.01; done
  exit_ms=$((($(date +%s%N) - from) / 1000000))
  if kill -0 "$client" 2>/dev/null; then
    kill "$client"
    exit_ms="over6000"
  fi
  wait "$client" 2>/dev/null || true
  if [ -n "${CLIENT_STALL_LOGS:-}" ]; then
    cp "$work/client.log" "$CLIENT_STALL_LOGS/$case.log"
    cp "$work/stall" "$CLIENT_STALL_LOGS/$case.stall" 2>/dev/null || true
    cp "$work/steps" "$CLIENT_STALL_LOGS/$case.steps"
  fi
  read -r worst p99 _ own_worst own_p99 <"$work/stall" ||
    { echo "client_stall: no stall log" >&2; exit 1; }
  wait "$control" || true
  [ -z "${CLIENT_STALL_LOGS:-}" ] || cp "$work/control" "$CLIENT_STALL_LOGS/$case.control"
  control_figures=(- - - -)
  read -r c_worst c_p99 _ c_own_worst c_own_p99 <"$work/control" &&
    control_figures=("$c_worst" "$c_p99" "$c_own_worst" "$c_own_p99")
  echo "$case $worst $p99 $own_worst $own_p99 $exit_ms ${control_figures[*]}"
  exit 0
fi

seconds=300
build=$root/build
while getopts "s:b:" option; do
  case "$option" in
    s) seconds=$OPTARG ;;
    b) build=$(cd "$OPTARG" && pwd) ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(dns stun tls sound)
for tool in Xvfb xdotool pulseaudio pactl; do
  command -v "$tool" >/dev/null || { echo "client_stall: $tool is missing" >&2; exit 1; }
done
for program in talvoro stall_control; do
  [ -x "$build/bin/$program" ] || { echo "client_stall: build $program first" >&2; exit 1; }
done
row='%-11s %9s %9s %9s %9s %9s %9s %9s %9s %9s\n'
# shellcheck disable=SC2059
printf "$row" case worst p99 own_worst own_p99 exit ctl_worst ctl_p99 ctl_own_w ctl_own_99
for case in "${cases[@]}"; do
  if ! line=$("$root/tools/netlab/netlab" run -b "$build/bin" -- "$0" --inside "$case" \
      "$seconds" "$build/bin" 2> >(grep -v '^ALSA lib' >&2) | grep -E "^$case "); then
    echo "client_stall: $case failed" >&2
    continue
  fi
  # shellcheck disable=SC2086
  printf "$row" $line
done
