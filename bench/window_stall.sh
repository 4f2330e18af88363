#!/usr/bin/env bash
# The window's longest event-loop stall (and its 99th percentile) and the engine's quit
# time in four cases, for the engine library of each build folder given (e.g. the one
# before a change and the one after), beside the same timer on an idle window (the
# machine's own noise). The dns case needs root.
#   bench/window_stall.sh [SECONDS] BUILD_DIR...      (default 30 s, build/)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=30
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then seconds=$1; shift; fi
builds=("$@")
[ ${#builds[@]} -gt 0 ] || builds=("$root/build")
bench="$root/build/bin/window_stall_bench"
[ -x "$bench" ] || { echo "window_stall: build window_stall_bench first" >&2; exit 2; }

printf '%-40s %-6s %10s %10s %10s\n' build case worst_ms p99_ms quit_ms
for build in "${builds[@]}"; do
  for case in idle dns stun tls sound; do
    line=$(HOME=$(mktemp -d) "$bench" "$build/bin/libsipstack.so" "$case" "$seconds" \
             2> >(grep -v '^ALSA lib' >&2)) || { echo "$build $case: failed ($?)" >&2; continue; }
    read -r name worst p99 quit <<<"$line"
    printf '%-40s %-6s %10s %10s %10s\n' "$build" "$name" "$worst" "$p99" "$quit"
  done
done
