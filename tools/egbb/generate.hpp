// Retrograde construction of one ending's table.
#pragma once

#include <cstdint>
#include <memory>

#include "table.hpp"

namespace egbb {

// Summary of one generated ending, both sides to move.
struct GenStats {
    std::uint64_t legal[2] = {};
    std::uint64_t wins[2] = {};
    std::uint64_t losses[2] = {};
    int longest_win[2] = {};  // plies, 0 if none
    int steps = 0;
};

// Builds the table of canonical material `m`. Every ending reachable by a
// capture or promotion must be in `known`. Uses `threads` threads.
std::shared_ptr<const Table> generate_table(const Material& m, const TableSet& known, int threads, GenStats* stats);

}  // namespace egbb
