#!/usr/bin/env bash
# Builds everything into build/ with AddressSanitizer and UndefinedBehaviorSanitizer and runs
# every test; then the ThreadSanitizer and fuzzing builds in build/tsan and build/fuzz. The
# benchmarks are not part of it: their figures come from an optimised build without sanitizers
# (build/bench-release, see bench/CMakeLists.txt). Each phase's time is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
phase() { # phase NAME: closes the running phase under NAME
  phases+=("$(printf '%-28s %4d s' "$1" $((SECONDS - phase_start)))")
  phase_start=$SECONDS
}
total_start=$SECONDS

bash scripts/deps.sh
phase "packages"

# The virtual-machine test's image (built once per machine, then cached) is mostly downloading and
# unpacking Debian packages, little of it compiling's work: on a machine without it, it is made in
# the background while the sanitizer build compiles, and the tests wait for it to be done.
vm_image_log=$(mktemp)
bash tests/vm/build-image.sh >"$vm_image_log" 2>&1 &
vm_image_pid=$!

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVANE_SANITIZE=ON -DQUORVANE_WERROR=ON -DQUORVANE_TESTS=ON -DQUORVANE_BENCHMARKS=OFF
cmake --build build -j "$jobs"
phase "sanitizer build"
# A failed image is made again (and its failure shown) by the virtual-machine test itself.
wait "$vm_image_pid" || { echo "making the virtual machine's image failed; the virtual-machine test tries again:"; tail -n 5 "$vm_image_log"; }
rm -f "$vm_image_log"
phase "vm image (the rest of it)"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300 -LE "tsan|fuzz"
phase "sanitizer tests"

# The Debian package from an optimised build, checked with lintian.
bash scripts/package.sh
cmake --build build/release -j "$jobs" --target quorvane-sim
phase "package"
# The package in a Debian 12 virtual machine: the client's real L2TP/IPsec tunnel through
# NetworkManager to a server inside the machine (tests/vm/README.md). The machine's image is
# built once and cached under /var/cache/quorvane-vm/. The machine spends most of its run waiting
# on its own timers (dials, outages, time-outs), so it runs in the background beside the phases
# below, which need the processors; its output comes at the end.
vm_log=build/vm-test.log
setsid bash tests/vm/run.sh build/release/quorvane_*.deb build/release/quorvane-sim >"$vm_log" 2>&1 &
vm_pid=$!
# A phase below that fails ends this script: the machine (its own process group) goes with it.
trap 'kill -- -"$vm_pid" 2>/dev/null || true' EXIT

# Message and thread tests once more under ThreadSanitizer.
if [ -f tests/tsan.cmake ]; then
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_TSAN=ON -DQUORVANE_WERROR=ON -DQUORVANE_BENCHMARKS=OFF
  cmake --build build/tsan -j "$jobs" --target quorvane_tsan_tests
  phase "thread sanitizer build"
  ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 300 -L tsan
  phase "thread sanitizer tests"
fi

# The fuzz targets, built with clang and run briefly.
if [ -f fuzz/CMakeLists.txt ]; then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUORVANE_FUZZ=ON -DQUORVANE_TESTS=OFF -DQUORVANE_BENCHMARKS=OFF
  cmake --build build/fuzz -j "$jobs" --target quorvane_fuzzers
  phase "fuzz build"
  bash fuzz/run.sh build/fuzz
  phase "fuzz runs"
fi
# The packaged build's client on a real X server, driven with xdotool; screenshots in build/screens/.
bash tests/desktop/run.sh build/release build
phase "desktop test"
# The same client read over the accessibility bus and driven with key presses only; the windows'
# trees and screenshots in build/screens-a11y/.
QUORVANE_DESKTOP_A11Y=1 bash tests/desktop/run.sh build/release build
phase "accessibility test"
vm_status=0
wait "$vm_pid" || vm_status=$?
trap - EXIT
cat "$vm_log"
phase "vm test (the rest of it)"
[ "$vm_status" = 0 ] || { echo "the virtual-machine test failed (exit $vm_status)" >&2; exit 1; }

echo "where the time went:"
printf '  %s\n' "${phases[@]}"
printf '  %-28s %4d s\n' "total" $((SECONDS - total_start))
echo "all tests passed"
