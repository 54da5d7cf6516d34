#!/usr/bin/env bash
# Runs the quick corpus (the example cell in every element mode, one and
# two layers, multipoles on and off, one and two threads) with the build
# BUILD_DIR and compares everything it printed and wrote, byte for byte,
# with the outputs stored under tests/corpus/expected.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$(mktemp -d /tmp/wendlok_corpus_outXXXXXX)"
trap 'rm -rf "$out"' EXIT
"$here/../../scripts/corpus.sh" --quick "$1" "$out"
diff -r "$here/expected" "$out"
