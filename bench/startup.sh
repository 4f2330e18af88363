#!/usr/bin/env bash
# Start-up, idle CPU and memory of the client beside an empty Qt Widgets window (the
# toolkit's floor) and, when it is installed, another Qt softphone as a yardstick
# (Debian `twinkle`; not a dependency). Interleaved runs under Xvfb against the bundled
# local platform and SIP line; every row of the table comes from the same runs:
#   - launch until the first window is mapped: the login window (empty settings), the
#     main window of a silent sign-in (automatic sign-in), the minimal window, Twinkle;
#   - idle CPU over 10 s once the window has settled: at the login window, signed in (the
#     SIP line registered), the minimal window;
#   - memory signed in: VmRSS and RssAnon.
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

# A display nobody uses (others may be running theirs on this machine).
n=$((200 + RANDOM % 300))
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
display=:$n
# -noreset: the server would otherwise reset when the readiness probe disconnects, and
# refuse the first client that connects meanwhile.
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display
for _ in $(seq 1 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done

sip=$("$root/tools/sip/sip-line" start -d "$work/sip" | sed -n 1p)
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$bin/talvoro-platformd" --port "$port" --sip "$sip" "$work/platform.db" >/dev/null 2>&1 &
pids+=($!)
export TALVORO_PLATFORM_URL=http://127.0.0.1:$port TALVORO_SIP_SERVER=$sip
# Signed in, the advertisement tip rises, stays 8 s and sinks before the client is idle.
settle=${SETTLE_SECONDS:-3}
signed_settle=${SIGNED_SETTLE_SECONDS:-12}
idle=${IDLE_SECONDS:-10}
twinkle=$(command -v twinkle || true)

now_ms() { date +%s%3N; }

# Waits until a window whose xwininfo line matches the pattern exists; prints the
# milliseconds since `start`, or a word when the program ended or never showed it.
wait_window() {
  local pattern=$1 start=$2 pid=$3
  for _ in $(seq 1 4000); do
    if xwininfo -root -tree 2>/dev/null | grep -qE "$pattern"; then
      echo $(( $(now_ms) - start )); return 0
    fi
    kill -0 "$pid" 2>/dev/null || { echo "ended" >&2; return 0; }
    sleep 0.002
  done
  echo "timeout" >&2
}
login_window=' 254x52[02]\+'
main_window=' 250x52[02]\+'
twinkle_window='"Twinkle( - [^"]*)?": \("twinkle"'

memory() {  # pid → "rss_kb anon_kb"
  [ -e "/proc/$1" ] || { echo "ended ended"; return; }
  awk '/^VmRSS/{r=$2} /^RssAnon/{a=$2} END{print r, a}' "/proc/$1/status"
}

cpu_ns() {  # pid → nanoseconds on a CPU, summed over its threads (finer than clock ticks)
  cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{t += $1} END{printf "%.0f\n", t}'
}

# CPU of pid over the idle period, in per cent of one core with two decimals.
idle_cpu() {
  local before after
  [ -e "/proc/$1" ] || { echo "ended"; return; }
  before=$(cpu_ns "$1"); sleep "$idle"
  [ -e "/proc/$1" ] || { echo "ended"; return; }
  after=$(cpu_ns "$1")
  awk -v t=$((after - before)) -v s="$idle" 'BEGIN{printf "%.2f\n", 100 * t / 1e9 / s}'
}

fresh_home() {
  local home=$work/home-$1
  rm -rf "$home"; mkdir -p "$home/config/Talvoro" "$home/data" "$home/run"
  chmod 700 "$home/run"
  echo "$home"
}

client() {  # home → starts the client in the background
  HOME=$1 XDG_CONFIG_HOME=$1/config XDG_DATA_HOME=$1/data XDG_RUNTIME_DIR=$1/run \
    "$bin/talvoro" >/dev/null 2>&1 &
}

median() { sort -n | awk '{v[NR]=$1} END{print v[int((NR+1)/2)]}'; }

stop() {  # pid; a program that ignores SIGTERM (Twinkle with a dialog open) is killed
  kill "$1" 2>/dev/null || true
  for _ in $(seq 1 50); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -KILL "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

for f in login_ms main_ms min_ms tw_ms login_cpu main_cpu min_cpu rss anon min_rss min_anon; do
  : >"$work/$f"
done
for run in $(seq 1 "$runs"); do
  home=$(fresh_home "login$run")
  start=$(now_ms); client "$home"; pid=$!
  wait_window "$login_window" "$start" $pid >>"$work/login_ms"
  sleep "$settle"; idle_cpu $pid >>"$work/login_cpu"
  stop $pid

  start=$(now_ms)
  "$bin/bench_minimal_window" >/dev/null 2>&1 &
  pid=$!
  wait_window "$main_window" "$start" $pid >>"$work/min_ms"
  sleep "$settle"
  read -r rss anon < <(memory $pid)
  echo "$rss" >>"$work/min_rss"; echo "$anon" >>"$work/min_anon"
  idle_cpu $pid >>"$work/min_cpu"
  stop $pid

  if [ -n "$twinkle" ]; then
    home=$(fresh_home "twinkle$run")
    start=$(now_ms)
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
      "$twinkle" >/dev/null 2>&1 &
    pid=$!
    wait_window "$twinkle_window" "$start" $pid >>"$work/tw_ms"
    stop $pid
  fi

  home=$(fresh_home "signed$run")
  printf 'autoupgrade=0\nAutoConnect=1\nSavePassWord=1\nsipUserName=%s\nsipPassWord=%s\n' \
    "${TALVORO_DEMO_ACCOUNT:-80000001}" "${TALVORO_DEMO_PASSWORD:-123456}" >"$home/config/Talvoro/settings.conf"
  start=$(now_ms); client "$home"; pid=$!
  wait_window "$main_window" "$start" $pid >>"$work/main_ms"
  sleep "$signed_settle"
  read -r rss anon < <(memory $pid)
  echo "$rss" >>"$work/rss"; echo "$anon" >>"$work/anon"
  idle_cpu $pid >>"$work/main_cpu"
  stop $pid
done

m() { median <"$work/$1"; }
printf 'runs: %s (medians; idle CPU over %s s after %s s of settling, %s s signed in)\n' \
  "$runs" "$idle" "$settle" "$signed_settle"
printf '%-34s %10s %10s %14s\n' "" "mapped ms" "idle CPU %" "RSS/anon kB"
printf '%-34s %10s %10s %14s\n' "minimal Qt Widgets window" "$(m min_ms)" "$(m min_cpu)" "$(m min_rss)/$(m min_anon)"
if [ -n "$twinkle" ]; then
  printf '%-34s %10s %10s %14s\n' "Twinkle (first window)" "$(m tw_ms)" "-" "-"
fi
printf '%-34s %10s %10s %14s\n' "talvoro, login window" "$(m login_ms)" "$(m login_cpu)" "-"
printf '%-34s %10s %10s %14s\n' "talvoro, signed in silently" "$(m main_ms)" "$(m main_cpu)" "$(m rss)/$(m anon)"
