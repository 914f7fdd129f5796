#!/usr/bin/env bash
# Configures and builds one build tree: the program and, where GTK and WebKitGTK are
# installed, its desktop module beside it (`<dir>/tavrino`, `<dir>/tavrino-desktop.so`;
# the program looks for the module in its own folder).
#   scripts/build.sh [build dir] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
ninja -C "$dir"
