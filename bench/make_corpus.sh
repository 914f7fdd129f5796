#!/usr/bin/env bash
# Builds the search benchmarks' corpus: real source and documentation text copied from
# what this machine has installed, until it holds at least 350 MB of text
# (comfortably above 300 MB once the searchers' exclusions have taken their share).
#   bench/make_corpus.sh [directory]      (default /tmp/tavrino-corpus)
#
# Idempotent: a finished corpus is left as it is (the stamp file records it), and an
# interrupted one is finished from where it stopped. Binary files (anything holding a NUL
# byte, by grep's own judgement) and compressed files are not copied, so every byte
# counted is text a developer could be searching. Symbolic links are copied as links;
# every searcher compared skips them.
#
# Three files carry a made-up identifier found nowhere else, so that a "rare literal"
# search has exactly a handful of hits to report.
set -euo pipefail

dest="${1:-/tmp/tavrino-corpus}"
target_bytes=$((350 * 1000 * 1000))
stamp="$dest/corpus-complete.txt"
export LC_ALL=C

if [ -f "$stamp" ]; then
  echo "corpus: $dest ($(cat "$stamp"))"
  exit 0
fi
mkdir -p "$dest"

text_bytes() {
  find "$dest" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'
}

# Copies the text files of one source tree under $dest/<name>, once.
copy_tree() {
  local src="$1" name="$2"
  local out="$dest/$name"
  [ -d "$src" ] || return 0
  [ -f "$out.copied" ] && return 0
  rm -rf "$out"
  mkdir -p "$out"
  # Directories first (empty ones included), then the files with their relative paths;
  # cp --parents keeps the layout.
  (cd "$src" && find . -type d -print0 | (cd "$out" && xargs -0 mkdir -p))
  (cd "$src" && find . \( -type f -o -type l \) \
      ! -name '*.gz' ! -name '*.bz2' ! -name '*.xz' ! -name '*.zst' ! -name '*.pyc' \
      ! -name '*.so' ! -name '*.so.*' ! -name '*.a' ! -name '*.o' ! -name '*.png' \
      ! -name '*.jpg' ! -name '*.gif' -print0 |
    xargs -0 -r cp -P --parents -t "$out" 2>/dev/null) || true
  # What grep calls binary is not text: drop it.
  find "$out" -type f -print0 | xargs -0 -r grep -IL '' 2>/dev/null | tr '\n' '\0' |
    xargs -0 -r rm -f
  : >"$out.copied"
}

sources=(
  "/usr/include:include"
  "/usr/lib/python3.11:python3.11"
  "/usr/lib/python3:python3"
  "/usr/share/perl5:perl5"
  "/usr/share/perl:perl"
  "/usr/share/doc:doc"
  "/usr/lib/node_modules:node-packages"
  "/usr/share/javascript:javascript"
)
for entry in "${sources[@]}"; do
  [ "$(text_bytes)" -ge "$target_bytes" ] && break
  copy_tree "${entry%%:*}" "${entry##*:}"
  echo "corpus: $(($(text_bytes) / 1000000)) MB after ${entry%%:*}"
done

# Planted: the rare literal, once in each of three places, once in another case.
mkdir -p "$dest/include/tavrino-probe" "$dest/python3.11/tavrino_probe" "$dest/doc/tavrino-probe"
printf '#pragma once\n// marker: ZephyrQuokkaTavrino42 appears here\nint probe_a;\n' \
  >"$dest/include/tavrino-probe/probe_a.h"
printf 'def probe():\n    return "ZephyrQuokkaTavrino42"\n' >"$dest/python3.11/tavrino_probe/probe_b.py"
printf 'Notes\r\n\r\nThe zephyrquokkatavrino42 marker, lower case.\r\n' \
  >"$dest/doc/tavrino-probe/probe_c.txt"

total="$(text_bytes)"
if [ "$total" -lt "$target_bytes" ]; then
  echo "corpus: only $((total / 1000000)) MB of text found on this machine" >&2
  exit 1
fi
for entry in "${sources[@]}"; do rm -f "$dest/${entry##*:}.copied"; done
echo "$((total / 1000000)) MB, $(find "$dest" -type f | wc -l) files" >"$stamp"
echo "corpus: $dest ($(cat "$stamp"))"
