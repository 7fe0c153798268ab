#!/usr/bin/env bash
# Fixed-depth search over bench/bench.epd: prints the total node count (with one thread, the
# signature of the search and evaluation behaviour), the time, the speed, and the parallel
# search's splits and bad splits.
# Usage: tools/bench.sh [engine binary] [depth] [threads]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
engine="$(realpath "${1:-$root/build/tarnwel}")"
depth="${2:-8}"
threads="${3:-1}"
epd="$root/bench/bench.epd"

dir="$(mktemp -d)"
trap 'exec 3>&- 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$dir/personality"
cp "$root/run/personality/default.per" "$dir/personality/"
printf 'personality default\n' > "$dir/tarnwel.ini"

# The commands go on the command line. Standard input must stay open and silent while the
# positions are searched: a line waiting there (or its end) stops a search at its next poll.
mkfifo "$dir/idle"
exec 3<>"$dir/idle"
start=$(date +%s%N)
(cd "$dir" && "$engine" mt "$threads" pvstyle 1 sd "$depth" runsearch "$epd" quit <&3) > "$dir/out"
end=$(date +%s%N)

# Table rows: nodes, seconds, nodes per second, splits, bad splits. The time is the whole run's.
awk -v ns="$((end - start))" '
    $1 ~ /^[0-9]+$/ && NF == 5 { nodes += $1; splits += $4; bad += $5; positions++ }
    END {
        seconds = ns / 1e9
        if (positions == 0) { print "bench: no results" > "/dev/stderr"; exit 1 }
        nps = seconds > 0 ? int(nodes / seconds) : 0
        printf "positions %d\n", positions
        printf "nodes %d\n", nodes
        printf "time %.2f s\n", seconds
        printf "nps %d\n", nps
        printf "splits %d\n", splits
        printf "bad splits %d\n", bad
    }' "$dir/out"
