#!/usr/bin/env bash
# Runs one cell of the project in the current directory as N slab runs
# (wendlok -S sub3d.slab=I/N) and merges their parts into its subres.
#
#   run-slabs.sh -n N [-j jobs] [-H sshloginfile] [-l logdir] cell [-- wendlok options]
#   run-slabs.sh -n N -s [-b "sbatch options"] [-l logdir] cell [-- wendlok options]
#
# Without -s GNU parallel runs the slabs: on this machine, -j at a time
# (default: as many as there are cores), or with -H on the hosts of an
# sshloginfile (GNU parallel's --sshloginfile: one host per line, such as
# "8/user@node1" for 8 slabs at a time there, ":" for this machine). Every
# host must see the project folder, the log folder and wendlok at the same
# paths (a shared file system); ZURPATH is passed on. Each slab's messages
# go to logdir/slab-<I>.log (default wendlok-logs/<cell>) and its exit
# status to logdir/slab-<I>.status, and a line per slab says ok or
# FAILED. When every slab has succeeded, subresmerge -n N writes subres
# (exit status 0); otherwise the failed slabs are named, nothing is
# merged, and the exit status is 1.
#
# With -s the slabs go to Slurm as one job array (task I is slab I) and the
# merge as a job that starts only once every task has succeeded
# (--dependency=afterok); both run in the project folder with the
# environment of the submission, and the script prints their job ids and
# returns. The merge's messages go to logdir/merge.log. -b adds options to
# both sbatch calls (partition, time limit, memory).
#
# wendlok is $WENDLOK, else build/wendlok next to this script's folder,
# else wendlok on the PATH; subresmerge likewise ($SUBRESMERGE).
set -euo pipefail

script="$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
built="$(dirname "$script")/../build"
if [ -z "${WENDLOK:-}" ]; then
  WENDLOK="$built/wendlok"
  [ -x "$WENDLOK" ] || WENDLOK=wendlok
fi
if [ -z "${SUBRESMERGE:-}" ]; then
  SUBRESMERGE="$built/subresmerge"
  [ -x "$SUBRESMERGE" ] || SUBRESMERGE=subresmerge
fi
export WENDLOK SUBRESMERGE

usage() {
  sed -n '5,6p' "$script" | sed 's/^# *//' >&2
  exit 1
}

# One slab (I, or the Slurm array task's): runs wendlok, keeps its
# messages and status, says how it went.
run_slab() {
  local logdir=$1 n=$2 i=$3 cell=$4
  shift 4
  [ "$i" = task ] && i=${SLURM_ARRAY_TASK_ID:?no Slurm array task}
  local start=$SECONDS status=0
  "$WENDLOK" -S "sub3d.slab=$i/$n" "$@" -- "$cell" >"$logdir/slab-$i.log" 2>&1 || status=$?
  echo "$status" >"$logdir/slab-$i.status"
  if [ "$status" -eq 0 ]; then
    echo "ok      slab $i of $n ($((SECONDS - start)) s)"
  else
    echo "FAILED  slab $i of $n (status $status, see $logdir/slab-$i.log)"
  fi
  return "$status"
}

# The sbatch job id from its --parsable answer ("id" or "id;cluster").
job_id() { local answer; answer=$(sbatch --parsable "$@"); echo "${answer%%;*}"; }

submit_slurm() {
  local n=$1 logdir=$2 cell=$3
  shift 3
  local -a extra=()
  [ -n "$sbatch_options" ] && read -r -a extra <<<"$sbatch_options"
  local slabs merge
  slabs=$(job_id "${extra[@]}" --job-name="slabs-$cell" --array="1-$n" --chdir="$PWD" --export=ALL \
    --output=/dev/null --wrap="$(printf '%q ' "$script" -1 "$logdir" -n "$n" -i task -- "$cell" "$@")")
  merge=$(job_id "${extra[@]}" --job-name="merge-$cell" --dependency="afterok:$slabs" --chdir="$PWD" \
    --export=ALL --output="$logdir/merge.log" --wrap="$(printf '%q ' "$SUBRESMERGE" -n "$n" -- "$cell")")
  echo "slurm: slabs job $slabs (array 1-$n), merge job $merge (after all slabs succeed)"
}

n=
jobs=$(nproc 2>/dev/null || echo 1)
logdir=
hosts=
slurm=false
sbatch_options=
one=
slab=
while getopts "n:j:H:l:sb:1:i:h" option; do
  case $option in
    n) n=$OPTARG ;;
    j) jobs=$OPTARG ;;
    H) hosts=$OPTARG ;;
    l) logdir=$OPTARG ;;
    s) slurm=true ;;
    b) sbatch_options=$OPTARG ;;
    1) one=$OPTARG ;;  # one slab, for the engines: -1 logdir -n N -i I
    i) slab=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ "${1:-}" = -- ] && shift
[ $# -ge 1 ] || usage
cell=$1
shift
[ "${1:-}" = -- ] && shift
[[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "run-slabs.sh: -n needs the number of slabs" >&2; exit 1; }
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "run-slabs.sh: -j needs a number of jobs" >&2; exit 1; }
if [ -z "$cell" ] || [ "$cell" = . ] || [ "$cell" = .. ] || [[ "$cell" == */* ]]; then
  printf 'run-slabs.sh: bad cell name %q\n' "$cell" >&2
  exit 1
fi

if [ -n "$one" ]; then
  run_slab "$one" "$n" "$slab" "$cell" "$@"
  exit
fi

logdir=$(mkdir -p "${logdir:-wendlok-logs/$cell}" && cd "${logdir:-wendlok-logs/$cell}" && pwd)
rm -f "$logdir"/slab-*.status
if $slurm; then
  submit_slurm "$n" "$logdir" "$cell" "$@"
  exit
fi

remote=()
[ -n "$hosts" ] && remote=(--sshloginfile "$hosts" --workdir "$PWD" --env ZURPATH --env WENDLOK --env SUBRESMERGE)
seq 1 "$n" | parallel --will-cite -q -j "$jobs" "${remote[@]}" \
  "$script" -1 "$logdir" -n "$n" -i {} -- "$cell" "$@" || true
failed=()
for i in $(seq 1 "$n"); do
  [ "$(cat "$logdir/slab-$i.status" 2>/dev/null)" = 0 ] || failed+=("$i")
done
if ((${#failed[@]})); then
  echo "cell $cell: ${#failed[@]} of $n slabs failed or did not run (${failed[*]}); nothing merged"
  exit 1
fi
"$SUBRESMERGE" -n "$n" -- "$cell"
echo "cell $cell: subres merged from $n slabs"
