#!/usr/bin/env bash
# Installs every Debian package the engine, its tools and its tests need.
# Idempotent: does nothing (quietly) when everything is already installed.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build pkg-config git
  libsfml-dev libluajit-5.1-dev libspdlog-dev libfmt-dev rapidjson-dev zlib1g-dev libzstd-dev
  libb2-dev libcurl4-openssl-dev libtheora-dev libogg-dev libvorbis-dev libopenal-dev libstb-dev
  libzip-dev libturbojpeg0-dev robin-map-dev libgtest-dev libgmock-dev libbenchmark-dev libenet-dev
  xvfb xauth libgl1-mesa-dri zenity libx11-dev libfreetype-dev fonts-dejavu-core
  python3 unzip zstd
  clang
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
