#!/usr/bin/env bash
# Builds and runs every test: the layer and format checks, the normal build, the sanitizer builds, the
# end-to-end tests and the fuzzers.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup-deps.sh

jobs=$(nproc)
# A fixed seed keeps a run repeatable; TYVO_FUZZ_SEED=0 lets the fuzzer pick one.
fuzz_seed=${TYVO_FUZZ_SEED:-1}
status=0

echo "== layers"
./scripts/check-layers.sh || status=1
echo "== format"
./scripts/check-format.sh || status=1

echo "== build (Debug)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug -DTYVO_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
echo "== tests"
(cd build && ctest --output-on-failure -j"$jobs") || status=1

# One clang build serves the sanitizers and the fuzzers, so the framework compiles twice, not three times.
echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer (clang, with the fuzzers)"
CC=clang CXX=clang++ cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DTYVO_SANITIZE=ON -DTYVO_FUZZ=ON -DTYVO_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
echo "== tests under the sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j"$jobs" -LE e2e) || status=1

# The device layer's programs, the network transport's among them, share state between the
# programming, polling and caller threads; they link no window modules, so this third build compiles
# only them and the framework's core modules.
tsan_programs="unit_driver unit_programming unit_sysex unit_transport unit_device_unit integration_card_programming
  integration_driver integration_unit integration_unit_programming unit_network integration_network integration_transport
  integration_unit_programming_transports"
echo "== build the device layer's tests with ThreadSanitizer (clang)"
CC=clang CXX=clang++ cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DTYVO_TSAN=ON -DTYVO_BUILD_BENCH=OFF -DTYVO_WERROR=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target $tsan_programs
echo "== tests under ThreadSanitizer"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 \
   ctest --output-on-failure -j"$jobs" -R "^($(echo $tsan_programs | tr ' ' '|'))\$") || status=1

# The fuzzers share one time budget, so adding one does not lengthen the run;
# TYVO_FUZZ_SECONDS gives each fuzzer a time of its own instead.
fuzzers=()
for fuzzer in build-asan/tests/fuzz/fuzz_*; do
  if [ -x "$fuzzer" ]; then fuzzers+=("$fuzzer"); fi
done
fuzz_total=${TYVO_FUZZ_TOTAL_SECONDS:-240}
fuzz_seconds=${TYVO_FUZZ_SECONDS:-$(( ${#fuzzers[@]} > 0 ? fuzz_total / ${#fuzzers[@]} : 0 ))}
[ "$fuzz_seconds" -ge 20 ] || fuzz_seconds=20
echo "== fuzzers (libFuzzer, ${fuzz_seconds}s each)"
for fuzzer in "${fuzzers[@]+"${fuzzers[@]}"}"; do
  name=$(basename "$fuzzer")
  corpus="build-asan/corpus/$name"
  mkdir -p "$corpus"
  seeds="tests/fuzz/seeds/$name"
  [ -d "$seeds" ] || seeds=""
  echo "-- $name"
  "$fuzzer" -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -timeout=30 -print_final_stats=0 "$corpus" $seeds \
    >"build-asan/$name.log" 2>&1 || { tail -40 "build-asan/$name.log"; status=1; }
done

[ $status -eq 0 ] && echo "== all tests passed" || echo "== TESTS FAILED"
exit $status
