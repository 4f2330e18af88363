#!/usr/bin/env bash
# The signed-in client's cable pulled and plugged back again and again in the network lab
# (tools/netlab, needs root): each cycle pulls it once for each of the given lengths. Prints
# every pull as it happens, then per length: pulls, failures, and how soon the status line
# showed the line down and the client was registered again after the cable was back
# (fastest, median, slowest). Goal: no failure; registered within 10 s of the cable.
#   bench/link_pull.sh [BUILD_DIR] [CYCLES] [SECONDS...]   (default build/, 20 cycles of 5, 60 and 300 s)
# A cycle takes the sum of the lengths plus a few seconds per pull.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cycles=${2:-20}
shift $(($# < 2 ? $# : 2))
lengths=("$@")
[ ${#lengths[@]} -gt 0 ] || lengths=(5 60 300)
[[ "$cycles" =~ ^[1-9][0-9]*$ ]] || { echo "link_pull: CYCLES must be a positive whole number" >&2; exit 2; }

cycle=""
for seconds in "${lengths[@]}"; do
  [[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "link_pull: SECONDS must be positive whole numbers" >&2; exit 2; }
  cycle+="${cycle:+,}${seconds}x1"
done
plan=$cycle
for _ in $(seq 2 "$cycles"); do plan+=",$cycle"; done

log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
TALVORO_LINK_PULLS=$plan "$root/tools/netlab/netlab" run -- \
  "$build/bin/app_network_fault_tests" --gtest_filter=NetworkFaultTest.LinkPulledAndPluggedBack \
  2> >(grep -v '^ALSA lib' >&2) | tee "$log" || status=$?

# "pull 5 s #3: line down shown after 0.41 s, registered 0.62 s after the cable was back"
awk '
  function median(list, n,   sorted, i, j, t) {
    for (i = 1; i <= n; i++) sorted[i] = list[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && sorted[j-1] > sorted[j]; j--) {
      t = sorted[j]; sorted[j] = sorted[j-1]; sorted[j-1] = t
    }
    return n % 2 ? sorted[(n+1)/2] : (sorted[n/2] + sorted[n/2+1]) / 2
  }
  function span(list, n,   i, lo, hi) {
    lo = hi = list[1]
    for (i = 2; i <= n; i++) { if (list[i] < lo) lo = list[i]; if (list[i] > hi) hi = list[i] }
    return sprintf("%6.2f %6.2f %6.2f", lo, median(list, n), hi)
  }
  /^pull [0-9]+ s #/ {
    s = $2; n = ++count[s]
    match($0, /shown after [0-9.]+/); down[s, n] = substr($0, RSTART + 12, RLENGTH - 12)
    match($0, /registered [0-9.]+/); back[s, n] = substr($0, RSTART + 11, RLENGTH - 11)
    if ($0 ~ /NOT/) failed[s]++
  }
  END {
    print "\n  pull s  pulls failed   down shown after s (min med max)   registered after s (min med max)"
    for (s in count) {
      for (i = 1; i <= count[s]; i++) { d[i] = down[s, i]; b[i] = back[s, i] }
      printf "%8s %6d %6d   %s                 %s\n", s, count[s], failed[s] + 0, span(d, count[s]), span(b, count[s])
    }
  }' "$log"
exit "$status"
