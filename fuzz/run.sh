#!/usr/bin/env bash
# Runs every fuzz target of a fuzzing build briefly, starting from the seeds in fuzz/corpus.
# The seed and the number of runs are fixed, so a run finds the same inputs on every machine
# and CI never fails by chance; pass more runs to search longer.
# Usage: bash fuzz/run.sh <build folder> [runs per target, default 60000]
set -euo pipefail
build=${1:?usage: fuzz/run.sh <build folder> [runs]}
runs=${2:-60000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in json settings routed_request routed_prefix; do
  mkdir -p "$work/$target"
  cp "$here/corpus/$target"/* "$work/$target/" 2>/dev/null || true
  echo "fuzzing $target for $runs runs"
  "$build/fuzz/${target}_fuzzer" -seed=1 -runs="$runs" -rss_limit_mb=2048 -max_len=8192 \
    -artifact_prefix="$work/" -print_final_stats=0 "$work/$target" 2>"$work/$target.log" || {
    tail -n 40 "$work/$target.log"
    mkdir -p "$build/fuzz/crashes" && cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$build/fuzz/crashes/" 2>/dev/null || true
    echo "fuzz target $target failed; reproducers in $build/fuzz/crashes" >&2
    exit 1
  }
  grep -E '^Done|#[0-9]+.*DONE' "$work/$target.log" | tail -n 1 || true
done
