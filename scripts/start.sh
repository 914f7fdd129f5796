#!/usr/bin/env bash
# Fresh Debian 12 machine to running application: installs everything, builds, runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_TESTS=OFF -DTAVRINO_BENCH=OFF
# The desktop module was built beside the program, where it looks for it.
exec ./build/tavrino "$@"
