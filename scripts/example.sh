#!/usr/bin/env bash
# Builds wendlok (and mkcell, which made the example cell) and runs wendlok
# on the example cell shipped in examples/, then shows the resistances it
# stored. Only these two programs are built, not the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target wendlok mkcell
export ZURPATH="$PWD/examples/zurpath"
cd examples/project
"$OLDPWD/build/wendlok" -v demo
echo "--- layout/demo/subres:"
cat layout/demo/subres
