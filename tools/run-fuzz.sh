#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined sanitizers) and runs each from
# the seed inputs in tests/fuzz/seeds, for a bounded time or a number of inputs.
# Usage: tools/run-fuzz.sh [seconds] [TARGET...]     (make test: each target for that long)
#        tools/run-fuzz.sh --runs N [TARGET...]      (each target for N inputs, e.g. 10000000)
# TARGET is fen or commands; without one, both run.
# An input that crashes a target is kept in build-fuzz/crashes/ (the working corpus is thrown
# away): once the fault is fixed, copy it into tests/fuzz/seeds/TARGET/ so it stays a seed.
set -euo pipefail
limit=(-max_total_time=60)
what="for 60s"
if [[ ${1:-} == --runs ]]; then
  limit=(-runs="${2:?--runs needs a count}")
  what="for $2 inputs"
  shift 2
elif [[ ${1:-} =~ ^[0-9]+$ ]]; then
  limit=(-max_total_time="$1")
  what="for $1s"
  shift
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(fen commands)
for target in "${targets[@]}"; do
  [[ $target == fen || $target == commands ]] || { echo "unknown fuzz target: $target" >&2; exit 2; }
done
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARNWEL_SANITIZE=address,undefined -DTARNWEL_FUZZ=ON -DTARNWEL_TESTS=OFF > /dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
crashes="$build/crashes"
mkdir -p "$crashes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for target in "${targets[@]}"; do
  mkdir -p "$work/$target"
  cp "$root/tests/fuzz/seeds/$target/"* "$work/$target/"
  echo "fuzzing $target $what"
  (cd "$work" && "$build/tests/fuzz/fuzz_$target" "${limit[@]}" -max_len=300 \
     -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$crashes/$target-" \
     "$work/$target" 2>&1 | tail -n 12)
done
