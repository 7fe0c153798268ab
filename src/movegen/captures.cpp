// Captures and promotions: every pseudo-legal capture of the side to move, each promotion by
// capture, and the queen promotion of a pawn push. The order of the moves (piece lists, then
// fixed direction orders) decides ties in the search.
#include "movegen/gen_util.h"

namespace {

using namespace gen;

// Slider captures along the steps D..., each walked to its first man.
template <int Us, int... D>
inline void slider_captures(const int* board, Writer& w, int from, int code) {
    ((void)[&] {
        // Stepping before the test keeps the slider's own square out of the walk. The loop has no
        // bounds check: it ends because off-board squares hold a code other than EMPTY, which
        // is_enemy then rejects.
        int t = from + D;
        while (board[t] == EMPTY) t += D;
        if (is_enemy<Us>(board[t])) w.add(word(from, t, code, board[t]));
    }(), ...);
}

// The comma fold runs the steps left to right, so the template argument order is the move order. A
// target may lie off the board, so the array must be readable up to a knight's step (33) past the
// edge.
template <int Us, int... D>
inline void step_captures(const int* board, Writer& w, int from, int code) {
    ((void)[&] {
        const int t = from + D;
        if (is_enemy<Us>(board[t])) w.add(word(from, t, code, board[t]));
    }(), ...);
}

template <int Us>
inline void pawn_capture(const int* board, Writer& w, int from, int t, bool promotes) {
    using S = Side<Us>;
    const int c = board[t];
    // Rejects empty, own and off-board targets alike, so callers need no file-edge test.
    if (!is_enemy<Us>(c)) return;
    if (promotes) {
        w.add(word(from, t, S::pawn, c, S::queen));
        w.add(word(from, t, S::pawn, c, S::knight));
        w.add(word(from, t, S::pawn, c, S::rook));
        w.add(word(from, t, S::pawn, c, S::bishop));
    } else {
        w.add(word(from, t, S::pawn, c));
    }
}

template <int Us>
void captures(SearchState& s) {
    using S = Side<Us>;
    const int* const board = s.board;
    PlyFrame& fr = *s.frame;
    // Appends after the moves already in the frame; fr.move_count stays stale until the last line
    // stores it.
    Writer w(s);

    // 1. Pawns: both diagonals, then the queen promotion by push.
    for (const PieceNode* n = s.piece_list[S::pawn]; n; n = n->next) {
        const int from = n->square;
        const bool promotes = rank_of(from) == S::seventh_rank;
        pawn_capture<Us>(board, w, from, from + S::cap_a, promotes);
        pawn_capture<Us>(board, w, from, from + S::cap_b, promotes);
        if (promotes && board[from + S::push] == EMPTY)
            w.add(word(from, from + S::push, S::pawn, 0, S::queen));
    }
    // 2. En passant.
    if (s.ep_square) {
        // Zero means no en passant square. Capturers are found by stepping back from e: for White,
        // a pawn on e - 17 or e - 15. The victim stands on e - S::push, so its code is passed
        // explicitly instead of being read from board[e].
        const int e = s.ep_square;
        if (board[e - S::cap_a] == S::pawn)
            w.add(word(e - S::cap_a, e, S::pawn, S::enemy_pawn) | MOVE_EP_FLAG);
        if (board[e - S::cap_b] == S::pawn)
            w.add(word(e - S::cap_b, e, S::pawn, S::enemy_pawn) | MOVE_EP_FLAG);
    }
    // 3-7. Pieces.
    for (const PieceNode* n = s.piece_list[S::knight]; n; n = n->next)
        step_captures<Us, 18, -18, 33, -33, 14, -14, -31, 31>(board, w, n->square, S::knight);
    for (const PieceNode* n = s.piece_list[S::bishop]; n; n = n->next)
        slider_captures<Us, 17, -17, 15, -15>(board, w, n->square, S::bishop);
    for (const PieceNode* n = s.piece_list[S::rook]; n; n = n->next)
        slider_captures<Us, 16, -16, 1, -1>(board, w, n->square, S::rook);
    for (const PieceNode* n = s.piece_list[S::queen]; n; n = n->next)
        slider_captures<Us, 17, -17, 15, -15, 16, -16, 1, -1>(board, w, n->square, S::queen);
    // The list head is dereferenced unchecked, so a king must be present. Captures of defended men
    // are emitted too; generate_legal filters them.
    step_captures<Us, 17, -17, 15, -15, 16, -16, 1, -1>(board, w, s.piece_list[S::king]->square,
                                                        S::king);

    fr.move_count = int(w.out - fr.moves);
}

}  // namespace

void generate_captures(SearchState& s) {
    if (s.side == WHITE) captures<WHITE>(s); else captures<BLACK>(s);
}

// Captures must run first: they store the count from which the quiet moves are appended.
void generate_all(SearchState& s) {
    generate_captures(s);
    generate_quiets(s);
}

void generate_legal(SearchState& s) {
    PlyFrame& f = *s.frame;
    const int start = f.move_count;
    generate_all(s);
    // Compacts in place: kept never passes i, so no unread move is overwritten. With start 2, four
    // new moves and the one at index 3 illegal, the rest end at 2, 3 and 4 and the count becomes
    // 5. Moves before start stay untested.
    int kept = start;
    for (int i = start; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        if (move_is_legal(s, m)) f.moves[kept++] = m;
    }
    f.move_count = kept;
}
