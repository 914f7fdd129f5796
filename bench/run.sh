#!/usr/bin/env bash
# Builds the back end and the benchmarks, then runs them one after the other:
# start-up, redaction throughput, task log appends with a concurrent reader, git queries,
# pane output, workspace search, a task's worktree and merge, a task's output pipeline,
# the interface's first paint, the editor, the history view, the graph view, the preview's static server
# against nginx.
#   bench/run.sh [runs]          (start-up runs, default 10; BUILD_DIR picks the build tree,
#                                 default build; TASKLOG_SECONDS the append phase, default 5;
#                                 MERGE_REPO the merge benchmark's repository;
#                                 TASK_STREAM_MB the task transcript's size, default 50;
#                                 PREVIEW_SECONDS each static-server run, default 3;
#                                 WIN_BUILD_DIR the Windows build, default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${BUILD_DIR:-build}"
# The reference tools the benchmarks measure against (the tests do not need them).
if ! command -v nginx >/dev/null 2>&1 && [ ! -x /usr/sbin/nginx ] || ! command -v wrk >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends nginx wrk \
    || { $SUDO apt-get update && $SUDO env DEBIAN_FRONTEND=noninteractive \
           apt-get install -y --no-install-recommends nginx wrk; }
fi
benches=(tavrino_startup_bench tavrino_redaction_bench tavrino_tasklog_bench tavrino_git_bench tavrino_pty_bench tavrino_search_bench tavrino_merge_bench tavrino_task_stream_bench tavrino_preview_bench)
# The benchmark targets only exist when the tree was configured with them.
configured=yes
if [ -f "$dir/build.ninja" ]; then
  targets="$(ninja -C "$dir" -t targets all 2>/dev/null || true)"
  for b in "${benches[@]}"; do
    grep -q "^$b:" <<<"$targets" || configured=no
  done
else
  configured=no
fi
if [ "$configured" = no ]; then
  cmake -S . -B "$dir" -G Ninja -DTAVRINO_BENCH=ON >/dev/null
fi
ninja -C "$dir" "${benches[@]}" tavrino
# From here on the build tree is named absolutely: the browser benchmarks run from ui/.
dir="$(cd "$dir" && pwd)"
export TAVRINO_BIN="$dir/tavrino"

echo "== start-up"
"$dir/bench/tavrino_startup_bench" "$dir/tavrino" "${1:-10}"
echo
echo "== redaction"
"$dir/bench/tavrino_redaction_bench"
echo
echo "== task log"
"$dir/bench/tavrino_tasklog_bench" "${TASKLOG_SECONDS:-5}"
echo
echo "== git queries"
"$dir/bench/tavrino_git_bench"
echo
echo "== pane output"
"$dir/bench/tavrino_pty_bench" "$dir/tavrino" 200
echo
echo "== workspace search"
# Line search against rg (on all cores and on one) and grep, over the corpus and over
# generated Portuguese, Greek and Russian prose; the index against the sqlite3 shell, index queries;
# over a corpus of real text (SEARCH_CORPUS, default $TMPDIR/tavrino-corpus, /tmp without TMPDIR), built first
# when missing.
corpus="${SEARCH_CORPUS:-${TMPDIR:-/tmp}/tavrino-corpus}"
bash bench/make_corpus.sh "$corpus"
"$dir/bench/tavrino_search_bench" "$corpus"
# The Windows build's line search under Wine on the same corpus (WIN_BUILD_DIR, default
# build-win, built with scripts/build-windows.sh -DTAVRINO_BENCH=ON): indicative only, Wine's
# file calls are not Windows'. Then its start-up and idle memory in browser mode.
win_dir="${WIN_BUILD_DIR:-build-win}"
if [ -f "$win_dir/build.ninja" ] && ninja -C "$win_dir" tavrino tavrino_search_wine_bench >/dev/null 2>&1; then
  win_corpus="Z:$(cd "$corpus" && pwd | tr '/' '\\')"
  bash cmake/wine-run.sh "$win_dir/bench/tavrino_search_wine_bench.exe" "$win_corpus"
  bash scripts/check-windows-serve.sh "$win_dir" | grep -E 'address after|idle memory'
else
  echo "  (no Windows build with benchmarks in $win_dir: the Wine figures are skipped)"
fi
echo
echo "== task worktree and merge"
# Making a task's worktree and merging its work back, against the same git commands run
# bare by bench/task_git_steps.sh (MERGE_REPO, default $TMPDIR/tavrino-merge-bench; made
# when missing).
"$dir/bench/tavrino_merge_bench" "${MERGE_REPO:-${TMPDIR:-/tmp}/tavrino-merge-bench}"
echo
echo "== task output pipeline"
# A task whose agent replays a recorded stream-json transcript, from spawn_task to
# task-finished as a bridge client sees it, against nlohmann::json parsing the same lines;
# then four such tasks at once, each task's text checked to arrive in order. The transcript
# is generated once and kept in /tmp.
"$dir/bench/tavrino_task_stream_bench" "$dir/tavrino" "${TASK_STREAM_MB:-50}"
echo
echo "== interface first paint"
# The gzipped size of what the page loads before its first paint, and the time from
# navigation to the painted shell in headless Chromium (median of 5 cold loads), against a
# static page holding only the title, served over loopback in the same run.
(cd ui && node e2e/paint.mjs "$dir/tavrino" 5)
echo
echo "== editor"
# A 5 MB file from its click in the explorer to its text on screen, cold (new browser) and
# warm; saving it; a directory of 5,000 entries opened; each against its target, timed in
# headless Chromium inside the page. The sizes of the first paint's bundle and the editor's.
node bench/editor_bench.mjs 5
echo
echo "== history"
# 10,000 squad runs and 50,000 agent runs written into the database by the sqlite3 shell;
# from the click on the tab to page 0 and the metrics painted, cold (new browser) and warm,
# against the target and against the sqlite3 shell running the same queries.
node bench/history_bench.mjs 5
echo
echo "== maestro"
# An answer of 2,000 pieces (about 1 MB of Markdown) streamed while the view renders it,
# main-thread tasks over 50 ms counted by a long-task observer in the page; 500 stored
# messages from the click on the tab to the newest painted and to all of them in the page,
# cold and warm, against the target.
node bench/maestro_bench.mjs 3
echo
echo "== graph"
# A knowledge graph of 2,000 nodes and 6,000 edges, from the click on the tab to the
# network drawn, its layout stabilised and frozen (a new browser each run), against the
# target; the sizes of the view's chunk and of the network renderer.
node bench/graph_bench.mjs 3
echo
echo "== office"
# The path finder: 10,000 searches between random walkable tiles of the whole building,
# with the allocations counted. Then the office view at 1280×800 in headless Chromium: the
# frame's script time while a squad of nine arrives and walks about, the first frame after
# the tab opens, the page's CPU while the drawing loop sleeps, and the renderer's caches
# (with people meeting in gatherings meanwhile). The social life alone: 30 simulated minutes
# with nine people in node.
(cd ui && NODE_OPTIONS=--expose-gc npx vite-node ../bench/office_astar.ts)
(cd ui && npx vite-node ../bench/office_social.ts)
node bench/office_bench.mjs 15
echo
echo "== preview static server"
# The preview's static server (in this process, its own threads) against nginx (a master
# and as many workers, a temporary configuration), both serving the same 1 KiB and 100 KiB
# files to wrk over loopback, one request per connection ("Connection: close" from a wrk
# script); requests per second and p99 latency, best of five runs each, taken in turn.
"$dir/bench/tavrino_preview_bench" "${PREVIEW_SECONDS:-3}"
