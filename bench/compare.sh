#!/usr/bin/env bash
# Whole runs of two builds of wendlok on fixed cells, alternating, with the
# ratios of their CPU times and the largest difference of their results.
#
#   bench/compare.sh OLD_WENDLOK NEW_WENDLOK [RUNS]
#
# OLD_WENDLOK and NEW_WENDLOK are the two programs (for example a build of
# the previous version and build/wendlok); the cells are made with the
# mkcell next to NEW_WENDLOK (or $MKCELL). Each cell is run RUNS times
# (default 3) with each program, old and new in turn, so that a machine
# shared with others slows both alike; the ratio is the median of the
# per-pair ratios old / new of user + system seconds. One more run of each
# with -i and print_time gives the counts and the Schur timer. Options in
# $WENDLOK_OPTIONS (for example "-S use_multipoles=off") go to every run of
# both programs.
#
# The cells:
#   grid1      8 x 8 squares of 10 um at 20 um pitch, one layer of 10 S/m,
#              window 60 um, elements of 4 um^2 (Schur passes up to
#              1536 rows, band 623)
#   grid2      the same over two layers: 10 S/m, 5 um thick, over 1 S/m
#   dense5     5 x 5 of the squares, one layer, the window covering the
#              cell, elements of 1 um^2 (one Schur pass of 3200 rows whose
#              band covers them all)
#   demo-MODE  the README example (four contacts, 0.25 um^2) in the
#              element modes 0c, 0g, 1c and 1g
#
# Columns: seconds per cell (median CPU seconds of a run), the ratio,
# Green's values per second (values computed / median seconds), Schur
# seconds per call (the schurRowIn timer over the number of Schur calls)
# and the largest relative difference of any conductance in subres (which
# is printed with 7 digits, so a difference in the last digit reads as up
# to 1e-6).
set -euo pipefail

if [ $# -lt 2 ]; then
    sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
    exit 1
fi
old=$(realpath "$1")
new=$(realpath "$2")
runs=${3:-3}
mkcell=${MKCELL:-$(dirname "$new")/mkcell}
for program in "$old" "$new" "$mkcell"; do
    [ -x "$program" ] || { echo "compare.sh: $program is not an executable" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/wendlok_compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
export ZURPATH="$work/zurpath"
process="$ZURPATH/share/lib/process"

technology() {  # name sigma top, one layer per argument triple
    printf '# 2 4\n0\n2\n1\ncsub 1 contact mask\n1 end of masks\nrules\nrules\nrules\n0\n1\ns7\n1\ns8\n1\ns9\n0\n0\n0 0\n0 0\n0\n%d\n' $(($# / 3))
    while [ $# -gt 0 ]; do
        echo "$1 $2 $3"
        shift 3
    done
}

mkdir -p "$process/one" "$process/two" "$process/demo"
printf '1 one\n2 two\n3 demo\n' >"$process/processlist"
technology substrate 10 0 >"$process/one/quarn.def.t"
technology top 10 0 bulk 1 -5 >"$process/two/quarn.def.t"
technology substrate 10 0 >"$process/demo/quarn.def.t"
printf 'BEGIN sub3d\nbe_window 60\nmax_be_area 4\nEND\n' >"$process/one/quarn.def.p"
cp "$process/one/quarn.def.p" "$process/two/quarn.def.p"
printf 'BEGIN sub3d\nbe_window 20\nmax_be_area 0.25\nEND\n' >"$process/demo/quarn.def.p"

for i in 0 1 2 3 4 5 6 7; do
    for j in 0 1 2 3 4 5 6 7; do
        echo "box $(((i * 8 + j) % 64)) $((i * 20)) $((j * 20)) $((i * 20 + 10)) $((j * 20 + 10))"
    done
done >"$work/grid.layout"
printf 'box 1 0 0 4 4\nbox 2 10 0 13 6\nbox 3 0 10 6 12\nbox 3 0 10 2 16\nbox 4 14 10 18 14\n' >"$work/demo.layout"
"$mkcell" -p 1 "$work/p1" grid "$work/grid.layout" >/dev/null
"$mkcell" -p 2 "$work/p2" grid "$work/grid.layout" >/dev/null
for i in 0 1 2 3 4; do
    for j in 0 1 2 3 4; do
        echo "box $(((i * 5 + j) % 64)) $((i * 20)) $((j * 20)) $((i * 20 + 10)) $((j * 20 + 10))"
    done
done >"$work/dense.layout"
"$mkcell" "$work/p1" dense5 "$work/dense.layout" >/dev/null
"$mkcell" -p 3 -b -4,-4,22,20 "$work/p3" demo "$work/demo.layout" >/dev/null

# The user + system seconds of one run into $seconds; a failed run ends
# the comparison.
cpuSeconds() {  # program arguments...
    local TIMEFORMAT='%3U %3S' t
    t=$({ time "$@" >/dev/null 2>&1 || echo failed; } 2>&1)
    case $t in *failed*) echo "compare.sh: $* failed" >&2; exit 1 ;; esac
    seconds=$(echo "$t" | awk '{ printf "%.3f", $1 + $2 }')
}

median() { tr ' ' '\n' | grep . | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A timer's user + system seconds in the timer table ("[h:][m:]s.ss").
timerSeconds() {  # output-file timer-name
    awk -v name="$2" 'function s(t,  p, n, v, i) { n = split(t, p, ":"); v = 0; for (i = 1; i <= n; i++) v = v * 60 + p[i]; return v }
        $1 == name && NF >= 4 { print s($3) + s($4); exit }' "$1"
}

statistic() {  # output-file label
    awk -F: -v label="$2" 'index($1, label) { gsub(/[^0-9]/, "", $2); print $2; exit }' "$1"
}

largestDifference() {  # subres-a subres-b
    awk 'NR == FNR { a[FNR] = $0; na = FNR; next }
        { split(a[FNR], x, " "); n = split($0, y, " ")
          for (i = 2; i <= n; i++) if (x[i - 1] == "g" && y[i - 1] == "g" && x[i] != y[i]) {
              d = x[i] - y[i]; if (d < 0) d = -d; m = x[i] < 0 ? -x[i] : x[i]; if (m > 0 && d / m > worst) worst = d / m }
          else if (x[i] != y[i]) other = 1 }
        END { if (FNR != na || other) print "layout differs"; else printf "%.2g\n", worst }' "$1" "$2"
}

printf '%-10s %9s %9s %7s %12s %12s %10s %10s %9s\n' cell "old s" "new s" ratio "old green/s" "new green/s" \
    "old schur" "new schur" "max diff"
read -r -a options <<<"${WENDLOK_OPTIONS:-}"
bench() {  # name project cell [options...]
    local name=$1 project=$2 cell=$3
    shift 3
    set -- ${options[@]+"${options[@]}"} "$@"
    local oldTimes="" newTimes="" ratios="" i
    cd "$project"
    for ((i = 0; i < runs; i++)); do
        cpuSeconds "$old" "$@" "$cell"
        local o=$seconds
        cp "layout/$cell/subres" "$work/old.subres"
        cpuSeconds "$new" "$@" "$cell"
        local n=$seconds
        cp "layout/$cell/subres" "$work/new.subres"
        oldTimes="$oldTimes $o" newTimes="$newTimes $n"
        ratios="$ratios $(awk -v o="$o" -v n="$n" 'BEGIN { if (n > 0) printf "%.4f", o / n }')"
    done
    "$old" -i -S print_time=on "$@" "$cell" >"$work/old.out" 2>&1
    "$new" -i -S print_time=on "$@" "$cell" >"$work/new.out" 2>&1
    local oldMedian newMedian
    oldMedian=$(echo "$oldTimes" | median)
    newMedian=$(echo "$newTimes" | median)
    local cells=() side
    for side in old new; do
        local greens calls schur median
        greens=$(statistic "$work/$side.out" "number of greens")
        calls=$(statistic "$work/$side.out" "schur calls")
        schur=$(timerSeconds "$work/$side.out" schurRowIn)
        median=$([ $side = old ] && echo "$oldMedian" || echo "$newMedian")
        cells+=("$(awk -v g="${greens:-0}" -v s="$median" 'BEGIN { printf "%.3g", (s > 0 ? g / s : 0) }')")
        cells+=("$(awk -v t="${schur:-0}" -v c="${calls:-0}" 'BEGIN { printf "%.3g", (c > 0 ? t / c : 0) }')")
    done
    printf '%-10s %9s %9s %7s %12s %12s %10s %10s %9s\n' "$name" "$oldMedian" "$newMedian" \
        "$(echo "$ratios" | median)" "${cells[0]}" "${cells[2]}" "${cells[1]}" "${cells[3]}" \
        "$(largestDifference "$work/old.subres" "$work/new.subres")"
}

bench grid1 "$work/p1" grid
bench grid2 "$work/p2" grid
bench dense5 "$work/p1" dense5 -S sub3d.be_window=inf -S sub3d.max_be_area=1
for mode in 0c 0g 1c 1g; do
    bench "demo-$mode" "$work/p3" demo -S "sub3d.be_mode=$mode"
done
echo "ratio: old seconds / new seconds, the median of $runs alternating pairs; seconds: user + system"
