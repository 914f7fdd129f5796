#!/usr/bin/env bash
# Installs every system package and npm module Tavrino ADE needs to build,
# run and test on Debian 12. Safe to run again: apt and npm skip what is there.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/apt-packages.sh

PACKAGES=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libsqlite3-dev nlohmann-json3-dev libboost1.81-dev
  # The agents' stream-json output is read with simdjson, nlohmann only for what it refuses.
  libsimdjson-dev
  libicu-dev
  # The updater: downloads over https (libcurl) and minisign signatures (libsodium); its
  # tests sign releases with minisign and serve them over HTTPS from Python with a
  # certificate made by openssl.
  libcurl4-openssl-dev libsodium-dev minisign openssl python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  googletest libgtest-dev libgmock-dev clang-14 libclang-rt-14-dev
  chromium
  # Glyphs the interface and agents' output use ("🪖", "⎿"): without them a stock system
  # draws empty boxes.
  fonts-noto-color-emoji fonts-symbola
  ripgrep sqlite3
  xvfb xdotool x11-utils x11-apps imagemagick dbus-daemon
  # Building the .deb (dpkg-shlibdeps, file for CPack) and checking its menu entry and
  # software-centre record.
  dpkg-dev file desktop-file-utils appstream
)
# Node.js: the machine's own when it is new enough for Vite, else Debian's.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  PACKAGES+=(nodejs npm)
fi

install_packages "${PACKAGES[@]}"

# Vite 7 needs Node.js 20.19 or newer.
if ! node -e 'const [a,b]=process.versions.node.split(".").map(Number); process.exit(a>20||(a===20&&b>=19)?0:1)'; then
  echo "Node.js $(node --version) is too old: the interface build needs 20.19 or newer." >&2
  exit 1
fi

(cd ui && npm ci --no-audit --no-fund)
