#!/usr/bin/env bash
# The client signed in for a long run against the bundled local platform (over HTTPS) and
# the local SIP line: calls placed and answered back to back, the history, contacts and
# balance opened now and then; prints calls, failures, memory (VmRSS, RssAnon), descriptors
# and threads every minute and the growth per 1000 calls at the end (soak_bench does the
# client's part).
#   bench/soak.sh [BUILD_DIR] [SECONDS]   (default build/, 600 seconds)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
seconds=${2:-600}
bin=$build/bin
sip_line=$root/tools/sip/sip-line
# Not the demo account: the tests use its database in the shared data folder.
account=80000003
password=654321
work=$(mktemp -d)
platform=""
cleanup() {
  set +e
  [ -n "$platform" ] && kill "$platform" && wait "$platform"
  "$sip_line" stop -d "$work/sip"
  rm -rf "$work"
} >/dev/null 2>&1
trap cleanup EXIT

# The line prints its UDP address, then its TLS address; the calls here go over UDP.
mapfile -t addresses < <("$sip_line" start -d "$work/sip")
line=${addresses[0]:?the SIP line did not start}
"$bin/talvoro-platformd" --port 0 --sip "$line" --tls-self-signed "$work/platform.db" \
  >"$work/platform.out" 2>&1 &
platform=$!
for _ in $(seq 50); do grep -q 'https://' "$work/platform.out" && break; sleep 0.2; done
url=$(grep -o 'https://[0-9.:]*' "$work/platform.out" | head -n 1)
[ -n "$url" ] || { echo "soak: the local platform did not start" >&2; exit 1; }

home=$work/home
mkdir -p "$home/config/Talvoro" "$home/run"
chmod 700 "$home/run"
printf 'autoupgrade=0\nAutoConnect=1\nSavePassWord=1\nsipUserName=%s\nsipPassWord=%s\n' \
  "$account" "$password" >"$home/config/Talvoro/settings.conf"
# No session bus: the password stays in the settings file, no notification is raised.
# No sound card here: the engine's complaints about ALSA are left out.
env -u DBUS_SESSION_BUS_ADDRESS HOME="$home" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="$home/run" TALVORO_PLATFORM_URL="$url" \
  TALVORO_PLATFORM_CA_FILE="$work/tls/ca.pem" QT_QPA_PLATFORM=offscreen \
  "$bin/soak_bench" "$sip_line" "$work/sip" "$account" "$seconds" \
  2> >(grep -v '^ALSA lib' >&2)
