#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined sanitizers) and runs each for a
# bounded time from the seed inputs in tests/fuzz/seeds. Usage: tools/run-fuzz.sh [seconds]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWEL_SANITIZE=address,undefined -DTARNWEL_FUZZ=ON -DTARNWEL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_fen fuzz_commands
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in fen commands; do
  mkdir -p "$work/$target"
  cp "$root/tests/fuzz/seeds/$target/"* "$work/$target/"
  echo "fuzzing $target for ${seconds}s"
  (cd "$work" && "$build/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=300 \
     -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 "$work/$target" 2>&1 | tail -n 12)
done
