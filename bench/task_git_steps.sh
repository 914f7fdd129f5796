#!/usr/bin/env bash
# The git commands behind a task's worktree and its merge, bare: what tavrino_merge_bench
# times beside the system doing the same. Outputs the system reads are read here too;
# the rest goes to whoever started the script. Only git is started, so that the script's
# time is git's time plus one bash start.
#   task_git_steps.sh prepare   <folder> <task branch>
#   task_git_steps.sh integrate <folder> <worktree> <task branch> <role> <short id>
set -eu
# As the system runs git: nobody is there to answer a credentials prompt.
export GIT_TERMINAL_PROMPT=0

case "$1" in
prepare)
  folder=$2 branch=$3
  cd "$folder"
  inside=$(git rev-parse --is-inside-work-tree)
  head=$(git rev-parse --verify HEAD)
  git worktree add -b "$branch" "$folder/.tavrino-worktrees/$branch" -- HEAD
  ;;
integrate)
  folder=$2 worktree=$3 branch=$4 role=$5 short=$6
  cd "$worktree"
  git add -A
  git commit --allow-empty -m "agent: $role ($short)"
  cd "$folder"
  target=$(git branch --show-current)
  git checkout "$target" --
  # Asked only when the folder has a .gitignore; an untracked one would block the merge.
  if [ -e .gitignore ]; then
    ignore_status=$(git status --porcelain .gitignore)
  fi
  git merge --no-ff -m "merge agent: $role into $target" "$branch"
  git worktree remove --force "$worktree"
  git branch -D -- "$branch"
  ;;
*)
  echo "usage: $0 prepare|integrate ..." >&2
  exit 2
  ;;
esac
# Read so that the script does what the system does with them; nothing more is needed.
: "${inside:-}" "${head:-}" "${ignore_status:-}"
