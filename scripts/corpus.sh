#!/usr/bin/env bash
# Runs a built wendlok over a corpus of cells and keeps everything each run
# prints and writes, so that two builds can be compared byte for byte:
#
#     scripts/corpus.sh [--quick] BUILD_DIR OUT_DIR
#     diff -r OUT_BEFORE OUT_AFTER
#
# With --quick only the example cell runs, under one and two layers (the
# test suite compares that against the outputs stored in tests/corpus).
#
# The corpus: the example cell and two cells made with mkcell, under one,
# two and three substrate layers (three through a table compiled with the
# build's mktable), in every element mode (0c 0g 1c 1g), with multipoles on
# and off, on one and two threads. Each run gets a folder under OUT_DIR
# with its standard output (-i statistics), standard error, exit status and
# the cell's subres stream; the paths of the scratch folder are written as
# $ROOT so that the texts do not depend on where it lies. The timer lines
# of the statistics are left out, and so is the allocated memory of runs on
# two threads, which depends on how the workers shared the values (each
# fills its own table of series tails).
set -euo pipefail
quick=false
if [ "${1:-}" = --quick ]; then
    quick=true
    shift
fi
if [ $# -ne 2 ]; then
    echo "usage: $0 [--quick] BUILD_DIR OUT_DIR" >&2
    exit 2
fi
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
root="$(mktemp -d /tmp/wendlok_corpusXXXXXX)"
trap 'rm -rf "$root"' EXIT

# The example project and process, copied so that nothing in the source
# tree is written.
cp -r "$source_dir/examples/zurpath" "$root/zurpath"
cp -r "$source_dir/examples/project" "$root/project"
export ZURPATH="$root/zurpath"
process="$ZURPATH/share/lib/process/demo"

# A two-layer process: the default technology with a second sublayer.
sed '$d' "$process/quarn.def.t" | sed '$d' >"$process/quarn.two.t"
printf '2\nwell 10 0\nbulk 1 -4\n' >>"$process/quarn.two.t"
cells="demo grid ring"
techs="def two three"
if $quick; then
    cells=demo
    techs="def two"
else
    "$build/mktable" "$process/quarn.three.t" >/dev/null
fi

cat >"$root/grid.layout" <<'EOF'
# nine contacts of three sizes on a 12 um pitch
box 1  0  0  2  2
box 2 12  0 15  3
box 3 24  0 28  4
box 4  0 12  4 16
box 5 12 12 14 14
box 6 24 12 27 15
box 7  0 24  3 27
box 8 12 24 16 28
box 9 24 24 26 26
EOF
cat >"$root/ring.layout" <<'EOF'
# a guard ring around a contact, and a long bar across several windows
box 1  0  0 20  2
box 1  0 18 20 20
box 1  0  0  2 20
box 1 18  0 20 20
box 2  8  8 12 12
box 3 30  0 34 60
EOF
for cell in grid ring; do
    (cd "$root/project" && "$build/mkcell" . "$cell" "$root/$cell.layout" >/dev/null)
done

run() {  # name, cell, wendlok options...
    local name=$1 cell=$2
    shift 2
    local dir="$out/$name"
    mkdir -p "$dir"
    rm -f "$root/project/layout/$cell/subres"
    local status=0
    (cd "$root/project" && "$build/wendlok" -i "$@" "$cell" >"$dir/stdout" 2>"$dir/stderr") || status=$?
    echo "$status" >"$dir/status"
    if [ -f "$root/project/layout/$cell/subres" ]; then cp "$root/project/layout/$cell/subres" "$dir/subres"; fi
    # Paths, timers and the build date vary from run to run and build to build.
    sed -i "s|$root|\$ROOT|g; /time *:/d; /^Version .*, compiled on /d" "$dir/stdout" "$dir/stderr"
    case "$*" in *threads=2*) sed -i '/memory allocation *:/d' "$dir/stdout" ;; esac
}

# Coarse meshes keep the whole corpus to a few minutes.
for cell in $cells; do
    area=1
    [ "$cell" = demo ] || area=4
    for tech in $techs; do
        for mode in 0c 0g 1c 1g; do
            for mp in on off; do
                for threads in 1 2; do
                    run "$cell-$tech-$mode-mp$mp-t$threads" "$cell" -e "$tech" -S "sub3d.be_mode=$mode" \
                        -S "sub3d.max_be_area=$area" -S "use_multipoles=$mp" -S "sub3d.threads=$threads"
                done
            done
        done
    done
done
# The example as the README runs it, in verbose mode (without its times).
if ! $quick; then
    run demo-verbose demo -v
    sed -i '/time\|memory\|[0-9]\+[.][0-9]* s\b/d' "$out/demo-verbose/stdout"
fi
