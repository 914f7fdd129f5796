#!/usr/bin/env bash
# Builds the back end and the start-up benchmark, then runs it.
#   bench/run.sh [runs]          (default 10; BUILD_DIR picks the build tree, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
# The benchmark target only exists when the tree was configured with it.
if [ ! -f "$dir/build.ninja" ] || ! ninja -C "$dir" -t targets all 2>/dev/null | grep -q '^tavrino_startup_bench:'; then
  cmake -S . -B "$dir" -G Ninja -DTAVRINO_BENCH=ON >/dev/null
fi
ninja -C "$dir" tavrino_startup_bench tavrino
exec "$dir/bench/tavrino_startup_bench" "$dir/tavrino" "${1:-10}"
