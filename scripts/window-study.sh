#!/usr/bin/env bash
# How wide should the window be? Runs wendlok on a grid of contacts at
# several values of sub3d.be_window and once with be_window inf, and
# writes, from scratch, the table and the plot of the errors and the run
# time against the window in contact pitches:
#
#   scripts/window-study.sh [output-directory]     (default doc/window)
#
# The grid: 4 x 4 um contacts on a 10 um pitch, COLUMNS x ROWS of them
# (defaults 24 x 4), each its own terminal, on one substrate layer of
# 10 S/m, elements of at most 1 um^2. For each window the table has:
#   pitches   be_window / pitch
#   window    be_window in um
#   g_err     largest relative error of a terminal's g against be_window inf
#   m_err     error of all mutual conductances: the root of the summed
#             squared differences over the root of the summed squares of
#             the reference (pairs the window does not couple count as 0)
#   near_err  largest relative error of a mutual conductance between
#             direct neighbours (one pitch apart)
#   seconds   wall-clock time of the run
# The last line is the reference run (window inf). Needs wendlok and mkcell
# in build/ (they are built when missing) and gnuplot.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-doc/window}
columns=${COLUMNS_GRID:-24}
rows=${ROWS_GRID:-4}
pitches=(1 1.5 2 3 4 6 8)

if [ ! -x build/wendlok ] || [ ! -x build/mkcell ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j"$(nproc)" --target wendlok mkcell >/dev/null
fi
command -v gnuplot >/dev/null || { echo "window-study.sh: gnuplot is needed (apt-get install gnuplot-nox)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZURPATH=$root/examples/zurpath
for ((c = 0; c < columns; c++)); do
  for ((r = 0; r < rows; r++)); do
    echo "box 0 $((10 * c)) $((10 * r)) $((10 * c + 4)) $((10 * r + 4))"
  done
done >"$work/grid.layout"
build/mkcell -p 1 -l 1 -s 1 -b -3,-3,$((10 * columns - 3)),$((10 * rows - 3)) "$work/p" grid "$work/grid.layout" >/dev/null

# Runs wendlok with a window; leaves subres as $work/<name>.subres and
# prints the wall-clock seconds.
run() {
  local window=$1 name=$2 start end
  start=$(date +%s.%N)
  (cd "$work/p" && "$root/build/wendlok" -S sub3d.be_window="$window" -S sub3d.max_be_area=1 grid)
  end=$(date +%s.%N)
  cp "$work/p/layout/grid/subres" "$work/$name.subres"
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

# The errors of one run against the reference, from the two subres texts.
compare() {
  awk -v pitch=10 '
    FNR == 1 { file++ }
    $1 == "c" { t = $2; x[t] = $5; y[t] = $7; g[file, t] = $9 }
    $1 == "nc" { a = $2; m[file, a, t] = $4; pairs[a, t] = 1 }
    END {
      gerr = 0
      for (k in x) {
        e = (g[2, k] - g[1, k]) / g[1, k]; if (e < 0) e = -e
        if (e > gerr) gerr = e
      }
      dif = 0; ref = 0; near = 0
      for (p in pairs) {
        split(p, ab, SUBSEP)
        r = m[1, ab[1], ab[2]] + 0; w = m[2, ab[1], ab[2]] + 0
        dif += (w - r) ^ 2; ref += r ^ 2
        d = (x[ab[1]] - x[ab[2]]) ^ 2 + (y[ab[1]] - y[ab[2]]) ^ 2
        if (d == pitch ^ 2 && r != 0) { e = (w - r) / r; if (e < 0) e = -e; if (e > near) near = e }
      }
      printf "%.4e %.4e %.4e", gerr, sqrt(dif / ref), near
    }' "$1" "$2"
}

mkdir -p "$out"
reference_seconds=$(run inf reference)
{
  echo "# pitches window g_err m_err near_err seconds  (grid of ${columns} x ${rows} contacts, pitch 10 um)"
  for p in "${pitches[@]}"; do
    window=$(awk -v p="$p" 'BEGIN { printf "%g", 10 * p }')
    seconds=$(run "$window" "w$window")
    echo "$p $window $(compare "$work/reference.subres" "$work/w$window.subres") $seconds"
  done
  echo "# reference: be_window inf, $reference_seconds s"
  echo "inf inf 0 0 0 $reference_seconds"
} >"$out/window.dat"

gnuplot <<EOF
set terminal svg size 900,380 dynamic font "sans,12"
set output "$out/window.svg"
set multiplot layout 1,2
set xlabel 'be\\_window (contact pitches)'
set logscale y
set format y "10^{%T}"
set ylabel "relative error"
set key top right
set grid
plot "$out/window.dat" using 1:(\$3 > 0 ? \$3 : 1/0) every ::0::$((${#pitches[@]} - 1)) with linespoints title "g (largest)", \
     "" using 1:(\$4 > 0 ? \$4 : 1/0) every ::0::$((${#pitches[@]} - 1)) with linespoints title "mutual (all, norm)", \
     "" using 1:(\$5 > 0 ? \$5 : 1/0) every ::0::$((${#pitches[@]} - 1)) with linespoints title "mutual (neighbours, largest)"
unset logscale y
set format y "%g"
set ylabel "seconds"
set yrange [0:*]
plot "$out/window.dat" using 1:6 every ::0::$((${#pitches[@]} - 1)) with linespoints title "run time", \
     $reference_seconds with lines dashtype 2 title 'be\\_window inf'
unset multiplot
EOF
echo "wrote $out/window.dat and $out/window.svg"
cat "$out/window.dat"
