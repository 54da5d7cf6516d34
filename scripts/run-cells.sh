#!/usr/bin/env bash
# Runs wendlok over many cells of the project in the current directory, one
# process per cell, on all cores.
#
#   run-cells.sh [-j jobs] [-l logdir] [-x] [cell ...] [-- wendlok options]
#   run-cells.sh -1 logdir [--] cell [wendlok options]   (one cell: for a scheduler)
#   run-cells.sh -s logdir [--] [cell ...]               (summary only)
#
# Without cell names every cell of layout/celllist is run. Jobs run with
# GNU parallel when it is installed (or with xargs -P when it is not, or
# with -x), by default as many as there are cores. Each cell's messages go
# to logdir/<cell>.log (default wendlok-logs) and its exit status to
# logdir/<cell>.status; a line per finished cell says ok or FAILED. A
# failing cell does not stop the others. The summary at the end names the
# failed cells and those never run (no status file); the exit status is 1
# when any cell failed or was not run.
#
# Cell names are those the database takes: printable characters without
# "/", not "." or ".."; any other name is refused before anything runs, so
# that no log is written outside logdir. A name that begins with "-" is
# never read as an option: it comes from layout/celllist, after another
# cell, or after "--" with -1 and -s.
#
# wendlok is $WENDLOK, else build/wendlok next to this script's folder,
# else wendlok on the PATH. ZURPATH and the rest of the environment are
# passed on.
set -euo pipefail

script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
if [ -z "${WENDLOK:-}" ]; then
  WENDLOK="$(dirname "$script")/../build/wendlok"
  [ -x "$WENDLOK" ] || WENDLOK=wendlok
fi

usage() {
  sed -n '5,7p' "$script" | sed 's/^# *//' >&2
  exit 1
}

# One cell: runs wendlok, keeps its messages and status, says how it went.
run_one() {
  local logdir=$1 cell=$2
  shift 2
  local start=$SECONDS status=0
  "$WENDLOK" "$@" -- "$cell" >"$logdir/$cell.log" 2>&1 || status=$?
  echo "$status" >"$logdir/$cell.status"
  if [ "$status" -eq 0 ]; then
    echo "ok      $cell ($((SECONDS - start)) s)"
  else
    echo "FAILED  $cell (status $status, see $logdir/$cell.log)"
  fi
}

# The summary of the cells' status files; status 1 when any cell failed or
# was not run. A cell without a status file was never run (a scheduler
# that never started its task, a run cut off): it is named as not run,
# not as failed.
summary() {
  local logdir=$1 status
  shift
  local failed=() missing=()
  for cell in "$@"; do
    if [ ! -e "$logdir/$cell.status" ]; then
      missing+=("$cell")
    elif [ "$(cat "$logdir/$cell.status")" != 0 ]; then
      failed+=("$cell")
    fi
  done
  status="$# cells, $(($# - ${#failed[@]} - ${#missing[@]})) done, ${#failed[@]} failed"
  ((${#missing[@]})) && status+=", ${#missing[@]} not run"
  echo "$status"
  if ((${#failed[@]})); then
    echo "failed cells:"
    printf '  %s\n' "${failed[@]}"
  fi
  if ((${#missing[@]})); then
    echo "cells not run:"
    printf '  %s\n' "${missing[@]}"
  fi
  ((${#failed[@]} + ${#missing[@]} == 0))
}

project_cells() {
  [ -r layout/celllist ] || { echo "run-cells.sh: no layout/celllist here: run it in a project directory" >&2; exit 1; }
  grep -v '^[[:space:]]*$' layout/celllist | sort -u
}

# Refuses, before anything runs, a cell name the database would refuse:
# its log and status files could otherwise lie outside the log folder.
check_names() {
  local cell LC_ALL=C
  for cell in "$@"; do
    if [ -z "$cell" ] || [ "$cell" = . ] || [ "$cell" = .. ] || [[ "$cell" == */* || "$cell" == *[!\ -~]* ]]; then
      printf 'run-cells.sh: bad cell name %q: names are printable characters without /, not . or ..\n' "$cell" >&2
      exit 1
    fi
  done
}

jobs=$(nproc 2>/dev/null || echo 1)
logdir=wendlok-logs
use_xargs=false
mode=all
while getopts "j:l:x1:s:h" option; do
  case $option in
    j) jobs=$OPTARG ;;
    l) logdir=$OPTARG ;;
    x) use_xargs=true ;;
    1) mode=one; logdir=$OPTARG ;;
    s) mode=summary; logdir=$OPTARG ;;
    *) usage ;;
  esac
done
ended=false
[ "$OPTIND" -gt 1 ] && [ "${*:OPTIND-1:1}" = -- ] && ended=true  # getopts took a -- before any cell
shift $((OPTIND - 1))
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "run-cells.sh: -j needs a number of jobs" >&2; exit 1; }

if [ "$mode" = one ]; then
  [ $# -ge 1 ] || usage
  check_names "$1"
  mkdir -p "$logdir"
  run_one "$logdir" "$@"
  exit 0
fi

cells=()
if [ "$mode" = summary ]; then
  cells=("$@")
  set --
fi
while ! $ended && [ $# -gt 0 ] && [ "$1" != -- ]; do cells+=("$1"); shift; done
[ $# -gt 0 ] && ! $ended && shift
options=("$@")
if ((${#cells[@]} == 0)); then
  mapfile -t cells < <(project_cells)
fi
((${#cells[@]})) || { echo "run-cells.sh: no cells to run" >&2; exit 1; }
check_names "${cells[@]}"

if [ "$mode" = summary ]; then
  summary "$logdir" "${cells[@]}"
  exit
fi

mkdir -p "$logdir"
for cell in "${cells[@]}"; do rm -f "$logdir/$cell.status"; done
if ! $use_xargs && command -v parallel >/dev/null 2>&1; then
  printf '%s\0' "${cells[@]}" |
    parallel --will-cite -0 -q -j "$jobs" "$script" -1 "$logdir" -- {} "${options[@]}" || true
else
  printf '%s\0' "${cells[@]}" |
    xargs -0 -P "$jobs" -I{} "$script" -1 "$logdir" -- {} "${options[@]}" || true
fi
summary "$logdir" "${cells[@]}"
