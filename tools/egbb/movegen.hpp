// Legal moves and retro moves ("unmoves") for positions of one ending.
#pragma once

#include <cstdint>

#include "material.hpp"

namespace egbb {

constexpr int max_moves = 160;

// One legal move. `victim` is the slot captured (-1 for none), `promo` the
// promotion type (0 for none); a capture or promotion leaves the ending.
struct Move {
    std::uint8_t slot;
    std::uint8_t from;
    std::uint8_t to;
    std::int8_t victim;
    std::uint8_t promo;
    bool double_step;
};

Bitboard occupancy(const Material& m, const std::uint8_t* sq);
bool square_attacked(const Material& m, const std::uint8_t* sq, Bitboard occ, int target, int by, int skip_slot);
bool in_check(const Material& m, const std::uint8_t* sq, int color);

// Legal moves of `stm` (no en-passant right in the position itself).
int generate_moves(const Material& m, const std::uint8_t* sq, int stm, Move* out);

// Squares after a move that stays in the ending.
void apply_internal(const std::uint8_t* sq, const Move& mv, std::uint8_t* out);

// Does `stm` have a legal en-passant capture of the pawn that just made a
// double step to `pawn_sq`? Fills up to two captures as (slot, from) pairs.
int en_passant_captures(const Material& m, const std::uint8_t* sq, int stm, int pawn_sq, int* slots);

// Calls f(pred_squares, double_step) for every position, `mover` to move,
// from which a non-capturing, non-promoting move of `mover` gives `sq`.
// Predecessors may be illegal (the other side in check); callers filter.
template <class F>
void for_each_unmove(const Material& m, const std::uint8_t* sq, int mover, F&& f) {
    Bitboard occ = occupancy(m, sq);
    std::uint8_t pred[max_men];
    for (int i = 0; i < m.count; ++i) pred[i] = sq[i];
    for (int i = 0; i < m.count; ++i) {
        if (m.color[i] != mover) continue;
        int to = sq[i];
        if (m.type[i] == pawn) {
            int back = mover == white ? -8 : 8;
            int rank = rank_of(to), home = mover == white ? 1 : 6;
            int from = to + back;
            if (rank == home || (occ & bit(from))) continue;
            pred[i] = static_cast<std::uint8_t>(from);
            f(static_cast<const std::uint8_t*>(pred), false);
            if (rank_of(from) + (mover == white ? -1 : 1) == home && !(occ & bit(from + back))) {
                pred[i] = static_cast<std::uint8_t>(from + back);
                f(static_cast<const std::uint8_t*>(pred), true);
            }
        } else {
            for (Bitboard b = piece_reach(m.type[i], to, occ) & ~occ; b; b &= b - 1) {
                pred[i] = static_cast<std::uint8_t>(__builtin_ctzll(b));
                f(static_cast<const std::uint8_t*>(pred), false);
            }
        }
        pred[i] = static_cast<std::uint8_t>(to);
    }
}

}  // namespace egbb
