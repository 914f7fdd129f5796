#!/usr/bin/env bash
# Checks that no source reaches up to a higher floor. Each folder has a floor; a file may
# include (C++) or import (TypeScript) files of its own floor and of the floors below it.
# Prints every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0

# ---- The back end: src/<folder>/… includes "<folder>/…" -----------------------------------
declare -A cpp_floor=(
  [lib]=0        # results, guarded, UTF-8, Unicode, JSON text, UUID text
  [platform]=1   # what differs between operating systems
  [bridge]=2     # the server, its security, the event hub, what a command is
  [db]=3         # the database and its stores
  [commands]=4   # the commands' handlers
  [app]=4        # the window shell's own commands
  [runtime]=5    # start-up, the CLI, the command table, the dispatcher
)
# Inside the commands floor, the agents build on the rest: nothing else reaches into them
# except the MCP configuration, which runs the agents' safety check on what it saves.
declare -A commands_floor=([workspace]=0 [git]=0 [graph]=0 [preview]=0 [agents]=1)
commands_exception='^src/commands/workspace/mcp_config\.cpp:.*"commands/agents/safety_check\.h"'
include_re='#include "(([a-z_]+)/([a-z_]+)[^"]*)"'

while IFS= read -r hit; do
  [[ $hit =~ $include_re ]] || continue
  to=${BASH_REMATCH[2]}
  tsub=${BASH_REMATCH[3]}
  [[ -v cpp_floor[$to] ]] || continue  # a generated or system header
  file=${hit%%:*}
  IFS=/ read -r _ from fsub _ <<<"$file"
  if [[ ! -v cpp_floor[$from] ]]; then
    echo "$hit: src/$from has no floor; add it to scripts/check-floors.sh" >&2
    status=1
  elif ((cpp_floor[$to] > cpp_floor[$from])); then
    echo "$hit: $from (floor ${cpp_floor[$from]}) includes $to (floor ${cpp_floor[$to]})" >&2
    status=1
  elif [[ $from == commands && $to == commands ]] &&
    ((${commands_floor[$tsub]:-0} > ${commands_floor[$fsub]:-0})) && [[ ! $hit =~ $commands_exception ]]; then
    echo "$hit: commands/$fsub reaches into commands/$tsub" >&2
    status=1
  fi
done < <(grep -rnE '^#include "[a-z_]+/' src --include='*.h' --include='*.cpp' | grep -v '^src/main\.cpp:')

# ---- The interface: relative imports between the folders of ui/src ------------------------
declare -A ui_floor=(
  [common]=0     # storage, toasts, notifications, sounds, icons, error text
  [bridge]=0     # the bridge port, the generated command, event and record types, the fake
  [dialogs]=1    # the in-page dialogs
  [monaco]=1     # the code editor component (Monaco), its workers and languages, loaded on demand
  [diff]=1       # the diff editor of a review
  [squads]=2     # squad templates, the squad flow, its dialogs
  [state]=3      # the application state and its stored preferences
  [cockpit]=4    # terminals, task panes, the preview panel, the cockpit view
  [editor]=4     # the editor view: explorer, tabs, the files' texts
  [preview]=4    # the preview view and the preview server's controller
  [config]=4     # the configuration view and the MCP manager
  [graph]=4      # the graph view: the community network and the file tree
  [history]=4    # the history view: squad runs, metrics, run actions
  [maestro]=4    # the Maestro chat view and its Markdown (diagrams, math), loaded on demand
  [office]=4     # the office view: its engine, world, renderer, camera and sounds
  [shell]=5      # the main view, the header, the tabs, the views
)
# The folder of ui/src a relative import from `dir` (a folder under ui/src) lands in.
top_folder_of() {
  local dir=$1 path=$2
  local -a parts
  IFS=/ read -ra parts <<<"$dir"
  while [[ $path == ./* || $path == ../* ]]; do
    if [[ $path == ../* ]]; then unset 'parts[-1]'; fi
    path=${path#*/}
  done
  if ((${#parts[@]} > 0)); then echo "${parts[0]}"; else echo "${path%%/*}"; fi
}
import_re="(from|import) '(\.\.?/[^']+)'"
while IFS= read -r hit; do
  file=${hit%%:*}
  dir=${file#ui/src/}
  dir=${dir%/*}
  from=${dir%%/*}
  [[ $dir != "${file#ui/src/}" && -v ui_floor[$from] ]] || continue  # main.tsx and files at the top
  rest=${hit#*:}
  while [[ $rest =~ $import_re ]]; do
    path=${BASH_REMATCH[2]}
    rest=${rest#*"${BASH_REMATCH[0]}"}
    to=$(top_folder_of "$dir" "$path")
    [[ -v ui_floor[$to] ]] || continue
    if ((ui_floor[$to] > ui_floor[$from])); then
      echo "$hit: ui/src/$from (floor ${ui_floor[$from]}) imports $to (floor ${ui_floor[$to]})" >&2
      status=1
    fi
  done
done < <(grep -rnE "(from|import) '\.{1,2}/" ui/src --include='*.ts' --include='*.tsx')

if ((status == 0)); then echo "floors: no file reaches up"; fi
exit $status
