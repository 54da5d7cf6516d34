#!/usr/bin/env bash
# Builds wendlok and its tests with AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-sanitize and runs the whole suite.
# Any report of either sanitizer ends the program that made it with status
# 99, so the suite passes only when nothing is reported. Leaks are not
# looked for: the program keeps its records to the end of the run by
# design, and a run that ends on an error leaves what it held.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
flags="-g -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build build-sanitize -j"$(nproc)"
export ASAN_OPTIONS="detect_leaks=0:exitcode=99:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=99"
ctest --test-dir build-sanitize --output-on-failure -j"$(nproc)"
