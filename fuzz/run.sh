#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each for a bounded time.
#   fuzz/run.sh [seconds per target] [target...]     (default 30; all targets)
# Seed corpora are copied to a temporary directory first, so the inputs the fuzzer
# discovers never land in the repository. Failing inputs are kept in build-fuzz/artifacts/.
# Exits non-zero when a fuzzer finds a failing input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(redact_fuzz safety_fuzz guard_fuzz)
build="build-fuzz"

CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -G Ninja >/dev/null
ninja -C "$build" "${targets[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/tavrino-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$build/artifacts"

status=0
for target in "${targets[@]}"; do
  name="${target%_fuzz}"
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp "fuzz/corpus/$name"/* "$work/$name/"; fi
  extra=()
  if [ -f "fuzz/$name.dict" ]; then extra+=(-dict="fuzz/$name.dict"); fi
  echo "==> $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
      "${extra[@]}" -artifact_prefix="$build/artifacts/$name-" -print_final_stats=1 \
      "$work/$name" 2>"$work/$name.log"; then
    tail -40 "$work/$name.log" >&2
    echo "fuzz/run.sh: $target failed; inputs in $build/artifacts/" >&2
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$work/$name.log" || true
  fi
done
exit "$status"
