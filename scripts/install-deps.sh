#!/usr/bin/env bash
# Installs every Debian package the client, its tools and its tests need.
# Safe to run again: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-svg-dev libqt6svg6 qt6-webengine-dev qt6-l10n-tools
  libcurl4-openssl-dev libssl-dev curl libasound2-dev libpulse-dev alsa-utils
  liblinphone-dev sip-tester kamailio kamailio-tls-modules openssl iproute2 sqlite3 nftables
  coturn baresip-core dnsmasq-base
  pulseaudio pulseaudio-utils libasound2-plugins libpulse-dev libwebrtc-audio-processing-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libsqlite3-dev
  xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk
  at-spi2-core python3-pyatspi qt6ct
  clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev dbus-daemon
  libsecret-1-dev gnome-keyring
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
apt_opts=(-o DPkg::Lock::Timeout=600 -y --no-install-recommends)
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -q
$sudo apt-get install "${apt_opts[@]}" -q "${missing[@]}"
