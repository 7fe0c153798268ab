#!/usr/bin/env bash
# A/B test of two builds: the engine at git ref REF, built in a temporary worktree, against
# the working tree's build, with the match runner's SPRT.
#
# Usage: tools/sprt.sh REF [tarnwel-match options]
# Options after REF come after the defaults below and override them, e.g.
#   tools/sprt.sh main --tc 10+0.1 --games 4000 --sprt "elo0=0 elo1=5"
# Prints the working tree's bench node count, a line per game and the summary; the PGN goes to
# build/sprt-<REF>-<time>.pgn.
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: tools/sprt.sh REF [tarnwel-match options]" >&2
  exit 2
fi
ref=$1
shift
root=$(git rev-parse --show-toplevel)
cd "$root"
commit=$(git rev-parse --verify --quiet "$ref^{commit}") || {
  echo "tools/sprt.sh: $ref is no commit" >&2
  exit 2
}
short=$(git rev-parse --short "$commit")

# The public start positions: beside the project, or where TARNWEL_SHARED_DATA says.
openings=""
for dir in "${TARNWEL_SHARED_DATA:-}" "$root/../shared/data" "/work/shared/data"; do
  if [ -n "$dir" ] && [ -f "$dir/openings_8moves_sample500.fen" ]; then
    openings="$dir/openings_8moves_sample500.fen"
    break
  fi
done

# 1. The base engine, in a worktree that never outlives this script.
base=$(mktemp -d /tmp/tarnwel-sprt-XXXXXX)
cleanup() {
  git -C "$root" worktree remove --force "$base/src" >/dev/null 2>&1 || true
  rm -rf "$base"
  git -C "$root" worktree prune
}
trap cleanup EXIT
trap 'exit 130' INT TERM
echo "Building $ref ($short) in $base ..."
git worktree add --quiet --detach "$base/src" "$commit"
cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DTARNWEL_TESTS=OFF >/dev/null
cmake --build "$base/build" -j2 --target tarnwel >/dev/null

# 2. The working tree's engine and the runner.
echo "Building the working tree ..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j2 --target tarnwel tarnwel-match >/dev/null
# The figure for the commit message's "Bench: N" line.
bench=$(build/tarnwel bench | sed -n 's/^Nodes searched: //p')
echo "Bench of the working tree: $bench"

# 3. The match. Both engines run in folders linking their own tree's run/ (personalities).
pgn="build/sprt-$short-$(date +%Y%m%d-%H%M%S).pgn"
args=(--engine tarnwel name=new
      --engine tarnwel name="base-$short" cmd="$base/build/tarnwel" sandbox="$base/src/run"
      --tc 5+0.05 --games 400 --concurrency 2 --sprt "elo0=0 elo1=10 alpha=0.05 beta=0.05"
      --pgn "$pgn" --quiet)
if [ -n "$openings" ]; then
  args+=(--openings "$openings" --shuffle --seed "$(date +%s)")
fi
echo "PGN: $pgn"
status=0
build/tarnwel-match "${args[@]}" "$@" || status=$?
echo "PGN: $pgn"
echo "Bench: $bench"
exit $status
