#!/usr/bin/env bash
# Fresh Debian 12 machine to a full test run: installs everything, then runs the C++
# tests under AddressSanitizer + UndefinedBehaviorSanitizer, bounded fuzzing runs, the
# interface's unit tests, the end-to-end tests in headless Chromium against the real
# program, and the Windows cross build with its core suites under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
export CTEST_OUTPUT_ON_FAILURE=1

step() { printf '\n==> %s\n' "$*"; }

step "Installing dependencies"
bash scripts/install-deps.sh

step "Floors: no source includes or imports a higher floor"
bash scripts/check-floors.sh

step "C++ tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DTAVRINO_SANITIZE=ON -DTAVRINO_BENCH=OFF
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j"$(nproc)" --timeout 300

step "Fuzzing: redaction, command safety checks, path guard (30 s each)"
bash fuzz/run.sh 30

step "Interface unit tests"
(cd ui && npx vitest run)

step "End-to-end tests (headless Chromium)"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRINO_TESTS=OFF -DTAVRINO_BENCH=OFF
# The .deb made from that same release build: contents, menu entry, metainfo, window.
bash scripts/check-package.sh build
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/run.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/folder-chooser.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/shell.mjs)
# A small burst here: the 20 MB drain is a measurement, not a check (see README).
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" COCKPIT_BURST_MB=2 node e2e/cockpit.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/cockpit-shell.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/squads.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/editor-preview.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/config.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/graph.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/maestro.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/history.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/office.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/office-social.mjs)
(cd ui && TAVRINO_BIN="$PWD/../build/tavrino" node e2e/fit.mjs)

step "Windows x64: cross build (MinGW-w64) and its core suites under Wine"
# The same sources built for Windows with the interface the release build above made; the
# suites that need a real Windows (git, the pseudo console, the window) are listed in the
# README and left out of this build.
bash scripts/build-windows.sh build-win -DCMAKE_BUILD_TYPE=Release -DTAVRINO_PREBUILT_UI="$PWD/build/ui-dist"
ctest --test-dir build-win -j"$(nproc)" --timeout 300
bash scripts/check-windows-serve.sh build-win

step "All tests passed"
