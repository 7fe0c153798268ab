// Quiet moves: castling, piece moves to empty squares, pawn pushes and double steps, and the
// under-promotions of pushes (the queen promotion by push is listed with the captures).
#include "movegen/gen_util.h"

namespace {

using namespace gen;

// The comma fold runs the lambda once per step, left to right, so the order of D is the order in
// which the moves are listed.
template <int... D>
inline void slider_quiets(const int* board, Writer& w, int from, int code) {
    ((void)[&] {
        // No bounds test is needed: cells outside the board hold OFFBOARD, which ends the walk
        // just as a man does.
        for (int t = from + D; board[t] == EMPTY; t += D) w.add(word(from, t, code, 0));
    }(), ...);
}

template <int... D>
inline void step_quiets(const int* board, Writer& w, int from, int code) {
    ((void)[&] {
        if (board[from + D] == EMPTY) w.add(word(from, from + D, code, 0));
    }(), ...);
}

// Castling words: flag | king code | to | from.
constexpr Move WHITE_SHORT = 0x20010604u, WHITE_LONG = 0x20010204u;
// For example, 0x20077674 reads, from the low byte up: from 0x74, to 0x76, king code 7, and the
// castling flag 0x20000000.
constexpr Move BLACK_SHORT = 0x20077674u, BLACK_LONG = 0x20077274u;

// Relies on the castling rights alone to tell that king and rook stand at home; neither is looked
// up. The attack tests have to be complete here, because exposes_own_king passes a castling word
// without testing it.
template <int Us>
inline void castling_moves(const SearchState& s, Writer& w) {
    constexpr int them = 1 - Us;
    constexpr int base = Us == WHITE ? 0 : 0x70;
    constexpr int short_right = Us == WHITE ? CASTLE_WK : CASTLE_BK;
    constexpr int long_right = Us == WHITE ? CASTLE_WQ : CASTLE_BQ;
    if (!(s.castling & (short_right | long_right))) return;
    const int* const board = s.board;
    // The home square is tested once, and only when some castling is otherwise possible.
    const bool short_free = (s.castling & short_right) && board[base + 5] == EMPTY &&
                            board[base + 6] == EMPTY;
    const bool long_free = (s.castling & long_right) && board[base + 1] == EMPTY &&
                           board[base + 2] == EMPTY && board[base + 3] == EMPTY;
    if (!short_free && !long_free) return;
    if (square_attacked(s, them, base + 4)) return;
    if (short_free && !square_attacked(s, them, base + 5) && !square_attacked(s, them, base + 6))
        w.add(Us == WHITE ? WHITE_SHORT : BLACK_SHORT);
    // The king crosses base + 3 and lands on base + 2, so base + 1 must be empty for the rook but
    // may be attacked.
    if (long_free && !square_attacked(s, them, base + 2) && !square_attacked(s, them, base + 3))
        w.add(Us == WHITE ? WHITE_LONG : BLACK_LONG);
}

template <int Us>
void quiets(SearchState& s) {
    using S = Side<Us>;
    const int* const board = s.board;
    PlyFrame& fr = *s.frame;
    Writer w(s);

    castling_moves<Us>(s, w);
    for (const PieceNode* n = s.piece_list[S::knight]; n; n = n->next)
        step_quiets<18, -18, 33, -33, 14, -14, -31, 31>(board, w, n->square, S::knight);
    for (const PieceNode* n = s.piece_list[S::bishop]; n; n = n->next)
        slider_quiets<17, -17, 15, -15>(board, w, n->square, S::bishop);
    for (const PieceNode* n = s.piece_list[S::rook]; n; n = n->next)
        slider_quiets<16, -16, 1, -1>(board, w, n->square, S::rook);
    for (const PieceNode* n = s.piece_list[S::queen]; n; n = n->next)
        slider_quiets<17, -17, 15, -15, 16, -16, 1, -1>(board, w, n->square, S::queen);
    // Steps onto attacked squares are listed too: the moves are only pseudo-legal, and
    // exposes_own_king is the test that detects them.
    step_quiets<17, -17, 15, -15, 16, -16, 1, -1>(board, w, s.piece_list[S::king]->square,
                                                  S::king);

    for (const PieceNode* n = s.piece_list[S::pawn]; n; n = n->next) {
        const int from = n->square;
        const int t = from + S::push;
        if (board[t] != EMPTY) continue;
        const int rank = rank_of(from);
        if (rank == S::seventh_rank) {
            w.add(word(from, t, S::pawn, 0, S::knight));
            w.add(word(from, t, S::pawn, 0, S::rook));
            w.add(word(from, t, S::pawn, 0, S::bishop));
        } else {
            w.add(word(from, t, S::pawn, 0));
            // t is already known to be empty, so only the far square is left to test: a white pawn
            // on 0x14 passes 0x24 to reach 0x34.
            if (rank == S::second_rank && board[t + S::push] == EMPTY)
                w.add(word(from, t + S::push, S::pawn, 0));
        }
    }

    // The count is the distance the writer has advanced, so it must be taken after the last add.
    fr.move_count = int(w.out - fr.moves);
}

}  // namespace

void generate_quiets(SearchState& s) {
    if (s.side == WHITE) quiets<WHITE>(s); else quiets<BLACK>(s);
}
