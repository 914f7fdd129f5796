#!/usr/bin/env bash
# Cross-builds the Windows x64 program (`<dir>/tavrino.exe`) and, unless told otherwise, the
# suites that run under Wine, on Debian with MinGW-w64:
#   scripts/build-windows.sh [build dir] [extra cmake arguments...]   (default build-win)
# Installs the cross toolchain, Wine and the Windows libraries' sources first
# (scripts/deps-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-win}"
shift || true
deps="$(bash scripts/deps-windows.sh build-deps-windows | tail -n 1)"
# The build runs Windows programs (the embedder, test listing): a Wine prefix made once,
# before anything runs in parallel.
bash cmake/wine-run.sh wineboot --init >/dev/null 2>&1 || true
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DTAVRINO_WINDOWS_DEPS="$deps" -DTAVRINO_BENCH=OFF -DTAVRINO_DESKTOP=OFF "$@" >/dev/null
ninja -C "$dir"
