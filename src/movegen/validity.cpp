// Validity of a stored move word (hash move, killer, predicted ponder move): can it be played
// as a pseudo-legal move of the side to move in the current position?
#include "movegen/gen_util.h"

namespace {

inline bool line_clear(const int* board, int from, int to) {
    const int step = delta_info[to - from].step;
    if (step == 0) return false;
    int sq = from + step;
    while (sq != to && board[sq] == EMPTY) sq += step;
    return sq == to;
}

inline bool slider_kind(int kind) { return kind == QUEEN || kind == ROOK || kind == BISHOP; }

// The castling conditions of the quiet generator, for the word's king side or queen side.
bool castling_valid(const SearchState& s, int to) {
    const int us = s.side, them = s.other_side;
    const int base = us == WHITE ? 0 : 0x70;
    const int* const board = s.board;
    if (square_attacked(s, them, base + 4)) return false;
    if (to == base + 6) {
        return (s.castling & (us == WHITE ? CASTLE_WK : CASTLE_BK)) &&
               board[base + 5] == EMPTY && board[base + 6] == EMPTY &&
               !square_attacked(s, them, base + 5) && !square_attacked(s, them, base + 6);
    }
    if (to == base + 2) {
        return (s.castling & (us == WHITE ? CASTLE_WQ : CASTLE_BQ)) &&
               board[base + 1] == EMPTY && board[base + 2] == EMPTY &&
               board[base + 3] == EMPTY && !square_attacked(s, them, base + 2) &&
               !square_attacked(s, them, base + 3);
    }
    return false;
}

}  // namespace

bool is_valid_move(const SearchState& s, Move m) {
    const int* const board = s.board;
    const int f = move_from(m), t = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promo = move_promotion(m);

    // 1-3. Squares, codes, and the mover standing on its square.
    if (!on_board(f) || !on_board(t) || f == t) return false;
    if (piece < 1 || piece > 12 || captured >= 13 || promo >= 13) return false;
    if (code_color[piece] != s.side || board[f] != piece) return false;
    const int kind = code_kind[piece];
    const int ps = pawn_step[s.side];

    if (captured) {
        // 4. Captures.
        if (kind == PAWN && t != f + ps + 1 && t != f + ps - 1) return false;
        if (m & MOVE_EP_FLAG) {
            return t == s.ep_square && board[t] == EMPTY &&
                   board[t - ps] == (s.side == WHITE ? BP : WP);
        }
        if (board[t] != captured) return false;
        if (kind == PAWN) return true;
        if (!(delta_info[t - f].kinds & kind_mask[piece])) return false;
        return !slider_kind(kind) || line_clear(board, f, t);
    }

    // 5. Quiet moves.
    if (board[t] != EMPTY) return false;
    if (kind == PAWN) {
        return t == f + ps || (t == f + 2 * ps && board[f + ps] == EMPTY);
    }
    if (m & MOVE_CASTLE_FLAG) return castling_valid(s, t);
    if (!(delta_info[t - f].kinds & kind_mask[piece])) return false;
    return !slider_kind(kind) || line_clear(board, f, t);
}
