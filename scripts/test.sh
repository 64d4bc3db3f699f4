#!/usr/bin/env bash
# Builds everything into build/ with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test; then the ThreadSanitizer and fuzzing builds in build/tsan and build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_SANITIZE=ON -DQUORVANE_WERROR=ON -DQUORVANE_TESTS=ON -DQUORVANE_BENCHMARKS=ON
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 -LE "tsan|fuzz"

# Message and thread tests once more under ThreadSanitizer.
if [ -f tests/tsan.cmake ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_TSAN=ON -DQUORVANE_WERROR=ON -DQUORVANE_BENCHMARKS=OFF
  cmake --build build/tsan -j "$jobs" --target quorvane_tsan_tests
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -L tsan
fi

# The fuzz targets, built with clang and run briefly.
if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCHMARKS=OFF
  cmake --build build/fuzz -j "$jobs" --target quorvane_fuzzers
  bash fuzz/run.sh build/fuzz
fi
echo "all tests passed"
