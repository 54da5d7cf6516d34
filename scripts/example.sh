#!/usr/bin/env bash
# Builds wendlok and runs it on the example cell shipped in examples/,
# then shows the resistances it stored.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
export ZURPATH="$PWD/examples/zurpath"
cd examples/project
"$OLDPWD/build/wendlok" -v demo
echo "--- layout/demo/subres:"
cat layout/demo/subres
