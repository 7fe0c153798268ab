// Attack and legality tests: is a square attacked, is a line blocked, is a man pinned, and does
// a pseudo-legal move leave the mover's own king attacked. All read the position only.
#include <cstdlib>

#include "position/position.h"

namespace {

// Whether a slider on `from` reaches `to` along their common line (the caller has checked the
// kind bit, so the step is non-zero).
inline bool slider_reaches(const int* board, int from, int to) {
    const int step = delta_info[to - from].step;
    int sq = from + step;
    while (sq != to && board[sq] == EMPTY) sq += step;
    return sq == to;
}

template <int Side>
bool attacked_by(const SearchState& s, int sq) {
    const int* const board = s.board;
    constexpr int pawn = Side == WHITE ? WP : BP;
    constexpr int knight = Side == WHITE ? WN : BN;
    constexpr int bishop = Side == WHITE ? WB : BB;
    constexpr int rook = Side == WHITE ? WR : BR;
    constexpr int queen = Side == WHITE ? WQ : BQ;
    constexpr int king = Side == WHITE ? WK : BK;

    if (Side == WHITE) {
        if (board[sq - 17] == pawn || board[sq - 15] == pawn) return true;
    } else {
        if (board[sq + 17] == pawn || board[sq + 15] == pawn) return true;
    }
    for (const PieceNode* n = s.piece_list[knight]; n; n = n->next) {
        if (delta_info[sq - n->square].kinds & 16) return true;
    }
    for (const PieceNode* n = s.piece_list[bishop]; n; n = n->next) {
        if ((delta_info[sq - n->square].kinds & 8) && slider_reaches(board, n->square, sq))
            return true;
    }
    for (const PieceNode* n = s.piece_list[rook]; n; n = n->next) {
        if ((delta_info[sq - n->square].kinds & 4) && slider_reaches(board, n->square, sq))
            return true;
    }
    for (const PieceNode* n = s.piece_list[queen]; n; n = n->next) {
        if ((delta_info[sq - n->square].kinds & 2) && slider_reaches(board, n->square, sq))
            return true;
    }
    return (delta_info[sq - s.piece_list[king]->square].kinds & 1) != 0;
}

// A man of `side` on sq that attacks square k along the line between them.
inline bool slider_of(const SearchState& s, int side, int sq, int k) {
    const int code = s.board[sq];
    return on_board(sq) && code_color[code] == side &&
           (delta_info[sq - k].kinds & kind_mask[code]) != 0;
}

}  // namespace

bool square_attacked(const SearchState& s, int side, int sq) {
    if (side == WHITE) return attacked_by<WHITE>(s, sq);
    if (side == BLACK) return attacked_by<BLACK>(s, sq);
    return false;
}

bool path_blocked(const SearchState& s, int from, int to) {
    const int step = delta_info[to - from].step;
    if (step == 0) return true;
    int sq = from + step;
    while (sq != to && s.board[sq] == EMPTY) sq += step;
    return sq != to;
}

int pin_step(const SearchState& s, int sq, int king_side) {
    const int k = king_square(s, king_side);
    const int r = delta_info[sq - k].step;
    if (r == 0) return 0;
    if (first_occupied(s.board, sq, -r) != k) return 0;
    const int q = first_occupied(s.board, sq, r);
    return slider_of(s, 1 - king_side, q, k) ? r : 0;
}

bool exposes_own_king(const SearchState& s, Move m) {
    // 1. Castling was generated only across safe squares.
    if (m & MOVE_CASTLE_FLAG) return false;
    const int f = move_from(m), t = move_to(m);
    const int piece = move_piece(m);
    const int* const board = s.board;

    // 2. The king itself: its target square, with the king still on its square.
    if (code_kind[piece] == KING) return square_attacked(s, s.other_side, t);

    // 3. A man leaving the line between its king and an enemy slider.
    const int k = king_square(s, s.side);
    const int d = delta_info[f - k].step;
    if (d != 0 && std::abs(d) != std::abs(delta_info[t - f].step)) {
        if (first_occupied(board, k, d) == f &&
            slider_of(s, s.other_side, first_occupied(board, f, d), k))
            return true;
    }

    // 4-5. En passant also removes the captured pawn: it may have shielded the king on a
    // diagonal, or both pawns may leave the king's rank together.
    if (!(m & MOVE_EP_FLAG)) return false;
    const int end = ep_line_end(board, f, t, k);
    return end >= 0 && slider_of(s, s.other_side, end, k);
}
