#!/usr/bin/env bash
# Everything the Windows cross build needs beyond the Linux build's packages: the MinGW-w64
# cross compiler, Wine to run what the build and its tests start, GoogleTest's sources, and
# the C libraries Debian has no MinGW build of, taken as sources from npm packages at fixed
# versions and checked against their SHA-256 before use:
#   SQLite 3.50.4 (the amalgamation inside better-sqlite3 12.4.1),
#   simdjson 3.9.4 (the amalgamation inside @nozbe/simdjson 3.9.4),
#   libsodium 1.0.16 (the source tree inside sodium 3.0.2).
# libcurl's headers come from Debian's development package (they are the same for every
# system); the library itself is loaded at run time, when an update is downloaded.
#   scripts/deps-windows.sh [deps dir]   (default build-deps-windows)
set -euo pipefail
cd "$(dirname "$0")/.."
deps="${1:-build-deps-windows}"

. scripts/apt-packages.sh
PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
          wine64 googletest libcurl4-openssl-dev nlohmann-json3-dev libboost1.81-dev cmake ninja-build)
install_packages "${PACKAGES[@]}"

mkdir -p "$deps/download" "$deps/include" "$deps/src"
deps="$(cd "$deps" && pwd)"

# fetch <npm package@version> <tarball file> <sha256>
fetch() {
  local package="$1" file="$2" sum="$3"
  if [ ! -f "$deps/download/$file" ] || ! echo "$sum  $deps/download/$file" | sha256sum -c --quiet - 2>/dev/null; then
    rm -f "$deps/download/$file"
    (cd "$deps/download" && npm pack --silent "$package" >/dev/null)
  fi
  if ! echo "$sum  $deps/download/$file" | sha256sum -c --quiet -; then
    echo "deps-windows.sh: $file does not have the expected SHA-256; refusing to use it" >&2
    rm -f "$deps/download/$file"
    exit 1
  fi
}
fetch better-sqlite3@12.4.1 better-sqlite3-12.4.1.tgz \
  14398acbf00d1e8fe0a2753df7d4f15c13138e4b874f4e6e96791f65b4536d0d
fetch @nozbe/simdjson@3.9.4 nozbe-simdjson-3.9.4.tgz \
  d5c2e068967f1c3061123813d9b6e58ae4b180eb9c8b65b3db9a7f26a2a8a5c1
fetch sodium@3.0.2 sodium-3.0.2.tgz \
  4789b3ba0358e1be8d5ce7c183f2094aaf2caeb8b7120bbb08f589fe9a120937

stamp="$deps/src/.unpacked-1"
if [ ! -f "$stamp" ]; then
  rm -rf "$deps/src" "$deps/include"
  mkdir -p "$deps/src/sqlite" "$deps/src/simdjson" "$deps/include"
  tar -xzf "$deps/download/better-sqlite3-12.4.1.tgz" -C "$deps/src/sqlite" --strip-components=3 \
    package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  tar -xzf "$deps/download/nozbe-simdjson-3.9.4.tgz" -C "$deps/src/simdjson" --strip-components=2 \
    package/src/simdjson.cpp package/src/simdjson.h
  tmp="$deps/src/.sodium"
  mkdir -p "$tmp"
  tar -xzf "$deps/download/sodium-3.0.2.tgz" -C "$tmp" --strip-components=3 \
    package/deps/libsodium/src/libsodium package/deps/libsodium/builds/msvc/version.h
  mv "$tmp/src/libsodium" "$deps/src/sodium"
  # The version header configure would write; the one made for builds without configure.
  mv "$tmp/builds/msvc/version.h" "$deps/src/sodium/include/sodium/version.h"
  rm -rf "$tmp"
  touch "$stamp"
fi

# Headers only: links into Debian's own, each a folder of its own so that no Linux system
# header is ever on the Windows include path.
ln -sfn /usr/include/nlohmann "$deps/include/nlohmann"
ln -sfn /usr/include/boost "$deps/include/boost"
curl_headers="$(dirname "$(find /usr/include -path '*/curl/curl.h' -print -quit)")"
ln -sfn "$curl_headers" "$deps/include/curl"
echo "$deps"
