#!/usr/bin/env bash
# Runs a Windows program of the cross build under Wine, quietly and in a prefix of its own
# (created on first use), passing its exit status through.
set -euo pipefail
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEPREFIX="${TAVRINO_WINEPREFIX:-${HOME}/.local/share/tavrino-wine}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
wine=""
for candidate in wine64 /usr/lib/wine/wine64 wine; do
  if command -v "$candidate" >/dev/null 2>&1; then wine="$candidate"; break; fi
done
if [ -z "$wine" ]; then
  echo "wine-run.sh: Wine is not installed (apt-get install wine64)" >&2
  exit 127
fi
exec "$wine" "$@"
