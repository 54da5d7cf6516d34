#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) in ./build-fuzz and runs each one for
# SECONDS seconds (default 30), two at a time, starting from the seed
# corpus in fuzz/seeds/<target>. Inputs that find new code are kept in
# build-fuzz/corpus/<target>, so a later run goes on from there. A crash,
# a sanitizer report, an input that runs longer than 10 s or needs more
# than 2 GB fails the run; the input is left in build-fuzz/ as crash-*,
# timeout-* or oom-* and the target's log in build-fuzz/<target>.log.
#
#   scripts/fuzz.sh            # 30 s per target, as CI runs it
#   scripts/fuzz.sh 3600       # an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
./scripts/setup.sh
flags="-g -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DWENDLOK_TESTS=OFF -DWENDLOK_FUZZ=ON >/dev/null
targets=(technology parameters records project table_text blob subres rules nets)
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

# Leaks are not looked for: a run that ends on an error keeps its memory
# to the end of the process by design.
export ASAN_OPTIONS="detect_leaks=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fuzz_one() {
  local target=$1 seconds=$2
  mkdir -p "corpus/$target"
  rm -f "$target.passed"
  if ./fuzz/"fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 \
       -detect_leaks=0 -print_final_stats=1 "corpus/$target" "../fuzz/seeds/$target" >"$target.log" 2>&1; then
    touch "$target.passed"
    echo "fuzz_$target: $(grep -o 'number_of_executed_units: *[0-9]*' "$target.log" | grep -o '[0-9]*$') inputs, no finding"
  else
    echo "fuzz_$target: FAILED"
    tail -n 60 "$target.log"
  fi
}
export -f fuzz_one
cd build-fuzz
printf '%s\n' "${targets[@]}" | xargs -P 2 -I{} bash -c 'fuzz_one {} '"$seconds"
passed=0
for target in "${targets[@]}"; do [ -e "$target.passed" ] && passed=$((passed + 1)); done
failed=$((${#targets[@]} - passed))
echo "fuzz: $passed passed, $failed failed"
((failed == 0))
