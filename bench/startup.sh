#!/usr/bin/env bash
# Start-up and memory of the client beside an empty Qt Widgets window, the toolkit's floor.
# Interleaved runs under Xvfb against the bundled local platform and SIP line:
#   - launch until the login window is mapped (empty settings),
#   - launch with automatic sign-in until the main window is mapped, then the idle
#     memory after 3 s (VmRSS and RssAnon),
#   - the same two figures for the minimal window.
# Prints the medians.  Usage: bench/startup.sh [BUILD_DIR] [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
runs=${2:-5}
bin=$build/bin
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  "$root/tools/sip/sip-line" stop -d "$work/sip" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

sip=$("$root/tools/sip/sip-line" start -d "$work/sip")
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/talvoro-platformd" --port "$port" --sip "$sip" "$work/platform.db" >/dev/null 2>&1 &
pids+=($!)
export TALVORO_PLATFORM_URL=http://127.0.0.1:$port TALVORO_SIP_SERVER=$sip

now_ms() { date +%s%3N; }

# Waits until a viewable window of `width` exists; prints the milliseconds since `start`.
wait_mapped() {
  local width=$1 start=$2
  for _ in $(seq 1 2000); do
    if xwininfo -root -tree 2>/dev/null | grep -qE " ${width}x52[02]\+"; then
      echo $(( $(now_ms) - start )); return 0
    fi
    sleep 0.005
  done
  echo "timeout"; return 1
}

memory() {  # pid → "rss_kb anon_kb"
  awk '/^VmRSS/{r=$2} /^RssAnon/{a=$2} END{print r, a}' "/proc/$1/status"
}

fresh_home() {
  local home=$work/home-$1
  rm -rf "$home"; mkdir -p "$home/config/Talvoro"
  echo "$home"
}

median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

: >"$work/login_ms"; : >"$work/min_ms"; : >"$work/rss"; : >"$work/anon"; : >"$work/min_rss"; : >"$work/min_anon"
for run in $(seq 1 "$runs"); do
  home=$(fresh_home "login$run")
  start=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home "$bin/talvoro" >/dev/null 2>&1 &
  pid=$!
  wait_mapped 254 "$start" >>"$work/login_ms"
  kill $pid; wait $pid 2>/dev/null || true

  start=$(now_ms)
  "$bin/bench_minimal_window" >/dev/null 2>&1 &
  pid=$!
  wait_mapped 250 "$start" >>"$work/min_ms"
  sleep 3
  read -r rss anon < <(memory $pid)
  echo "$rss" >>"$work/min_rss"; echo "$anon" >>"$work/min_anon"
  kill $pid; wait $pid 2>/dev/null || true

  home=$(fresh_home "signed$run")
  printf 'autoupgrade=0\nAutoConnect=1\nSavePassWord=1\nsipUserName=%s\nsipPassWord=%s\n' \
    "${TALVORO_DEMO_ACCOUNT:-80000001}" "${TALVORO_DEMO_PASSWORD:-123456}" >"$home/config/Talvoro/settings.conf"
  start=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home "$bin/talvoro" >/dev/null 2>&1 &
  pid=$!
  wait_mapped 250 "$start" >/dev/null
  sleep 3
  read -r rss anon < <(memory $pid)
  echo "$rss" >>"$work/rss"; echo "$anon" >>"$work/anon"
  kill $pid; wait $pid 2>/dev/null || true
done

printf 'runs: %s\n' "$runs"
printf 'launch to login window mapped:   %s ms (minimal window mapped: %s ms)\n' \
  "$(median <"$work/login_ms")" "$(median <"$work/min_ms")"
printf 'signed-in idle RSS:              %s kB (anonymous %s kB)\n' "$(median <"$work/rss")" "$(median <"$work/anon")"
printf 'minimal window idle RSS:         %s kB (anonymous %s kB)\n' "$(median <"$work/min_rss")" "$(median <"$work/min_anon")"
