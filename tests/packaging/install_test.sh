#!/usr/bin/env bash
# Installs both components of a build into throw-away prefixes and checks their layouts;
# then signs the installed system-layout client in against a local platform and checks
# that it read its resources from <prefix>/share/talvoro and wrote only under the user's
# data folder, never into the prefix.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
platform=""
client=""
# Every step runs even when an earlier one fails: under set -e the status of a killed
# process's wait would otherwise end the clean-up before the temporary folder is gone.
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() {
  stop "$client"
  stop "$platform"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

expect_files() {
  local root=$1; shift
  for f in "$@"; do [ -e "$root/$f" ] || fail "$root lacks $f"; done
}

cmake --install "$build" --component portable --prefix "$work/portable" >/dev/null
expect_files "$work/portable" talvoro talvoro-upgrader libsipstack.so libtalvoro_webview.so keypress.wav keypressC.wav \
  ring.wav ringback.wav busy.wav \
  data/sys.mdb lang/main.ico lang/English/English.ini lang/English/English4.txt \
  lang/简体中文/login.gif lang/繁體中文/繁體中文.ini

cmake --install "$build" --component system --prefix "$work/usr" >/dev/null
expect_files "$work/usr" bin/talvoro lib/talvoro/libsipstack.so lib/talvoro/libtalvoro_webview.so \
  share/talvoro/keypress.wav share/talvoro/ring.wav share/talvoro/ringback.wav share/talvoro/busy.wav \
  share/talvoro/data/sys.mdb share/talvoro/lang/English/English.ini \
  share/applications/talvoro.desktop share/metainfo/com.talvoro.Talvoro.metainfo.xml
[ -e "$work/usr/bin/talvoro-upgrader" ] && fail "the package carries the upgrade helper"
find "$work/usr" -type f | sort >"$work/installed"

# The installed client signs in silently and makes the account's database.
"$build/bin/talvoro-platformd" --port 0 --sip 127.0.0.1:9 "$work/platform.db" >"$work/platform.out" &
platform=$!
for _ in $(seq 100); do [ -s "$work/platform.out" ] && break; sleep 0.1; done
url=$(grep -o 'http://[0-9.:]*' "$work/platform.out" | head -n 1)
[ -n "$url" ] || fail "the local platform did not start"
home=$work/home
mkdir -p "$home/config/Talvoro"
printf 'autoupgrade=0\nAutoConnect=1\nSavePassWord=1\nsipUserName=80000001\nsipPassWord=123456\n' \
  >"$home/config/Talvoro/settings.conf"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home \
  QT_QPA_PLATFORM=offscreen TALVORO_PLATFORM_URL=$url "$work/usr/bin/talvoro" \
  >"$work/client.out" 2>&1 &
client=$!
database=$home/data/Talvoro/data/80000001.mdb
for _ in $(seq 200); do [ -s "$database" ] && break; sleep 0.1; done
[ -s "$database" ] || { cat "$work/client.out" >&2; fail "no account database at $database"; }
kill "$client"; wait "$client" 2>/dev/null || true
client=""
find "$work/usr" -type f | sort | diff -u "$work/installed" - || fail "the client wrote into its prefix"
echo "install layouts: ok"
