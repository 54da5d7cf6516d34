#!/usr/bin/env bash
# Builds wendlok and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-sanitize and runs the whole suite.
# Any report of either sanitizer ends the run of the program that made it
# with a failure, so the suite passes only when nothing is reported.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
flags="-g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:exitcode=99:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=99"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
