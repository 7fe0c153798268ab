// Helpers shared by the move generators: per-colour codes and steps, and the move writer.
// Every generator is a template over the side to move so that codes and steps are constants
// and the direction loops unroll.
#pragma once

#include <cassert>

#include "movegen/movegen.h"

namespace gen {

template <int Us>
struct Side {
    static constexpr int them = 1 - Us;
    static constexpr int king = Us == WHITE ? WK : BK;
    static constexpr int queen = Us == WHITE ? WQ : BQ;
    static constexpr int rook = Us == WHITE ? WR : BR;
    static constexpr int bishop = Us == WHITE ? WB : BB;
    static constexpr int knight = Us == WHITE ? WN : BN;
    static constexpr int pawn = Us == WHITE ? WP : BP;
    static constexpr int enemy_king = Us == WHITE ? BK : WK;
    static constexpr int enemy_pawn = Us == WHITE ? BP : WP;
    static constexpr int push = Us == WHITE ? 16 : -16;
    // Diagonal pawn steps in generation order: +17 then +15 (Black: -17 then -15).
    static constexpr int cap_a = Us == WHITE ? 17 : -17;
    static constexpr int cap_b = Us == WHITE ? 15 : -15;
    static constexpr int second_rank = Us == WHITE ? 1 : 6;
    static constexpr int third_rank = Us == WHITE ? 2 : 5;
    static constexpr int fourth_rank = Us == WHITE ? 3 : 4;
    static constexpr int seventh_rank = Us == WHITE ? 6 : 1;
    static constexpr int last_rank = Us == WHITE ? 7 : 0;
};

// Colour test for a code: enemy men only (empty and off-board are colour 2).
template <int Us>
inline bool is_enemy(int code) { return code_color[code] == 1 - Us; }

inline Move word(int from, int to, int piece, int captured, int promotion = 0) {
    return make_move_word(from, to, piece, captured, promotion);
}

// Appends in place to the current frame's list from its count on; the caller stores the final
// count. Debug builds check that the frame is the current one and that no move lands beyond
// the end of the list.
struct Writer {
    Move* out;
    Move* const end;
    explicit Writer(SearchState& s)
        : out(s.frame->moves + s.frame->move_count), end(s.frame->moves + MAX_MOVES) {
        assert(frame_is_current(s) && s.frame->move_count >= 0 &&
               s.frame->move_count <= MAX_MOVES);
    }
    void add(Move m) {
        assert(out < end);
        *out++ = m;
    }
};

constexpr int KNIGHT_STEPS[8] = {18, -18, 33, -33, 14, -14, -31, 31};
constexpr int KING_STEPS[8] = {17, -17, 15, -15, 16, -16, 1, -1};

// The man at sq (of `us`) is pinned against its king k: on a line with it, nothing between,
// and an enemy slider of the right kind behind it.
inline bool is_pinned(const int* board, int sq, int k, int us) {
    const int r = delta_info[sq - k].step;
    if (r == 0) return false;
    int x = k + r;
    while (x != sq) {
        if (board[x] != EMPTY) return false;
        x += r;
    }
    x = sq + r;
    while (board[x] == EMPTY) x += r;
    const int code = board[x];
    return on_board(x) && code_color[code] == 1 - us &&
           (delta_info[x - k].kinds & kind_mask[code]) != 0;
}

}  // namespace gen
