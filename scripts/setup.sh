#!/usr/bin/env bash
# Installs everything Velmora needs to build and test on Debian 12.
# Safe to run again: apt-get and npm skip what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  nlohmann-json3-dev libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev libzip-dev libbrotli-dev libcurl4-openssl-dev libssl-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  librtmidi-dev jackd2
  emscripten libclang-rt-14-dev
  lilypond xvfb xauth xdotool chromium chromium-driver
  hyperfine time ccache musescore3 flac sox fluid-soundfont-gm
  clang bubblewrap openssl
  libcairo2-dev libfreetype-dev libfontconfig-dev libjpeg-dev poppler-utils
  pulseaudio pulseaudio-utils gstreamer1.0-plugins-base gstreamer1.0-plugins-good xdotool
  desktop-file-utils xdg-utils shared-mime-info librsvg2-bin appstream
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# npm modules of the interface; skipped when node_modules already matches the lockfile.
if [ -f ui/package.json ]; then
  if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
    (cd ui && npm ci --no-audit --no-fund)
  fi
fi
