#!/usr/bin/env bash
# Slab runs against whole runs on a long one-layer grid of 10 um contacts on
# a 20 um pitch (window 60 um, 4 um^2 elements, the scaling settings):
#   1. 2 slabs as 2 processes of one thread at once (and the merge) against
#      1 process with 2 threads: wall and CPU seconds;
#   2. for N = 2 .. 16, each slab run alone on one thread: the largest
#      slab's wall seconds and peak memory against the whole run's.
#
#   bench/slabs.sh [width_um [height_um]]     (default 2400 x 200)
#
# Needs build/wendlok, build/subresmerge and build/mkcell; works in a
# scratch folder that it removes.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
width=${1:-2400}
height=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/zurpath/share/lib/process/grid"
echo "1 grid" >"$work/zurpath/share/lib/process/processlist"
cp "$here/examples/zurpath/share/lib/process/demo/quarn.def.t" "$work/zurpath/share/lib/process/grid/"
printf 'BEGIN sub3d\nbe_window 60\nmax_be_area 4\nEND\n' >"$work/zurpath/share/lib/process/grid/quarn.def.p"
export ZURPATH="$work/zurpath"
awk -v w="$width" -v h="$height" 'BEGIN {
  for (x = 0; x + 10 <= w; x += 20) for (y = 0; y + 10 <= h; y += 20)
    printf "box %d %d %d %d %d\n", 1 + (x / 20 + y / 20) % 2, x, y, x + 10, y + 10 }' >"$work/grid.layout"
"$here/build/mkcell" "$work/project" grid "$work/grid.layout" >/dev/null
cd "$work/project"

# "wall user+sys peak_kB" of one command.
measure() { /usr/bin/time -f "%e %U %S %M" "$@" 2>&1 >/dev/null | tail -1 | awk '{ print $1, $2 + $3, $4 }'; }
W="$here/build/wendlok"
M="$here/build/subresmerge"

echo "cell: ${width} x ${height} um, $(wc -l <"$work/grid.layout") contacts"
read -r wall cpu kb < <(measure "$W" -S sub3d.threads=1 grid)
echo "whole run, 1 thread:        wall $wall s, cpu $cpu s, peak $((kb / 1024)) MB"
whole_wall=$wall whole_kb=$kb
read -r wall cpu kb < <(measure "$W" -S sub3d.threads=2 grid)
echo "whole run, 2 threads:       wall $wall s, cpu $cpu s"
start=$(date +%s.%N)
for i in 1 2; do measure "$W" -S sub3d.threads=1 -S sub3d.slab=$i/2 grid >"$work/slab$i" & done
wait
"$M" grid
end=$(date +%s.%N)
cpu=$(cat "$work/slab1" "$work/slab2" | awk '{ s += $2 } END { print s }')
echo "2 slabs as 2 processes:     wall $(echo "$end - $start" | bc) s (with the merge), cpu $cpu s"

echo "N  largest slab: wall s  share of whole  peak MB  (whole: $whole_wall s, $((whole_kb / 1024)) MB)"
for n in $(seq 2 16); do
  largest=0 largest_kb=0
  for i in $(seq 1 "$n"); do
    read -r wall cpu kb < <(measure "$W" -S sub3d.threads=1 -S sub3d.slab=$i/$n grid)
    largest=$(echo "if ($wall > $largest) $wall else $largest" | bc)
    ((kb > largest_kb)) && largest_kb=$kb
  done
  rm -f layout/grid/subres.slab*
  printf '%-2d %22s %15s %8d\n' "$n" "$largest" "$(echo "scale=3; $largest / $whole_wall" | bc)" $((largest_kb / 1024))
done
