// Helpers shared by the evaluation terms (not part of the engine-wide interface): square
// geometry, the tables that more than one term reads, and the per-term breakdown that the
// tests and the tuning tools use to look inside one full evaluation.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "eval/eval.h"
#include "eval/weights.h"

namespace eval {

// Larger of the file and rank differences (king moves between the squares).
inline int distance(int a, int b) {
    const int df = std::abs(file_of(a) - file_of(b));
    const int dr = std::abs(rank_of(a) - rank_of(b));
    return df > dr ? df : dr;
}
inline int file_distance(int a, int b) { return std::abs(file_of(a) - file_of(b)); }

// Dark squares have an even file + rank sum (a1 is dark).
inline bool is_dark(int sq) { return ((file_of(sq) + rank_of(sq)) & 1) == 0; }

// A table given from White's side, read for `side` at sq (Black mirrors the rank).
inline int relative_square(int side, int sq) { return side == WHITE ? sq : sq ^ 0x70; }
inline int relative_rank(int side, int sq) {
    return side == WHITE ? rank_of(sq) : 7 - rank_of(sq);
}

// Rank masks (bit r = rank r, White's numbering): the ranks in front of `rank` for `side`.
inline int ranks_ahead(int side, int rank) {
    return side == WHITE ? (0xFF << (rank + 1)) & 0xFF : (1 << rank) - 1;
}
inline int highest_bit(int mask) { return std::bit_width(unsigned(mask)) - 1; }
inline int lowest_bit(int mask) { return std::countr_zero(unsigned(mask)); }

// Piece code of a kind for a side.
constexpr int code_of(int side, int kind) { return side == WHITE ? kind : kind + 6; }

// A diagram (rank 8 first) laid out by 0x88 square, for fixed tables read at every node.
struct SquareTable {
    int v[128];
};
constexpr SquareTable from_diagram(const int* diagram) {
    SquareTable t{};
    for (int sq = 0; sq < 128; ++sq) {
        if ((sq & 0x88) == 0) t.v[sq] = diagram[(7 - (sq >> 4)) * 8 + (sq & 7)];
    }
    return t;
}

}  // namespace eval

// Everything one full evaluation computed, term by term, White's view unless per side. Filled
// by evaluate_breakdown, which runs exactly the steps of evaluate in mode 0 without the
// evaluation hash (and without the pawn hash too when pawn_hash is false, as the tuner needs:
// its weights change under the stored entries).
struct EvalBreakdown {
    bool recognised;        // material_eval scored a known ending outright; only material set
    int material;           // M: material, imbalance and pawn-count corrections (or the ending)
    int win_scale[2];
    int fast_acc[2];        // score_acc after the fast part (White's includes M)
    int fast;               // F after win scaling
    int pawns;              // pawn_eval, already scaled
    int piece_acc[2];       // score_acc after the pieces (outposts, pins, rook terms)
    int mobility[2];
    int seventh_count[2];
    int open_file_count[2];
    int tropism[2];
    int passed;             // passed_pawn_eval, White minus Black
    int king_attack[2];     // king_safety(s, side) when it was called, else 0
    int threats[2];         // threat_eval(s, side)
    int total[2];
    int score;              // S after win scaling, before the side-to-move bonus
    int flags;              // eval_flags of the evaluation
    int tempo;              // the side-to-move bonus, for the side to move
};
void evaluate_breakdown(SearchState& s, EvalBreakdown& out, bool pawn_hash = true);
