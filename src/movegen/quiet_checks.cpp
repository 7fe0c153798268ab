// Quiet checking moves: non-capturing, non-promoting moves that check the opponent's king,
// directly or by discovery, decided with delta_info look-ups and short line walks instead of
// making moves. Used by the quiescence search at the plies where it searches checks.
#include <cstdlib>

#include "movegen/gen_util.h"

namespace {

using namespace gen;

// The mover's man on sq shields the enemy king k from one of the mover's own sliders: every
// move that takes it off that line checks. Returns the line's step (from k), or 0.
template <int Us>
inline int discovery_step(const int* board, int sq, int k) {
    const int d = delta_info[sq - k].step;
    if (d == 0) return 0;
    int x = k + d;
    while (x != sq) {
        if (board[x] != EMPTY) return 0;
        x += d;
    }
    x = sq + d;
    while (board[x] == EMPTY) x += d;
    const int code = board[x];
    return on_board(x) && code_color[code] == Us && (delta_info[x - k].kinds & kind_mask[code])
               ? d
               : 0;
}

template <int Us, int... D>
inline void slider_checks(const SearchState& s, Writer& w, int from, int code, int kind_bit,
                          int k, bool discoverer) {
    const int* const board = s.board;
    ((void)[&] {
        for (int t = from + D; board[t] == EMPTY; t += D) {
            if (discoverer ||
                ((delta_info[t - k].kinds & kind_bit) && !path_blocked(s, t, k)))
                w.add(word(from, t, code, 0));
        }
    }(), ...);
}

template <int Us>
void quiet_checks(SearchState& s) {
    using S = Side<Us>;
    const int* const board = s.board;
    PlyFrame& fr = *s.frame;
    Writer w(s);
    const int k = s.piece_list[S::enemy_king]->square;

    // 1. Pawn pushes onto a square from which the pawn attacks the king.
    for (int target : {k - S::cap_b, k - S::cap_a}) {
        if (board[target] != EMPTY) continue;
        const int behind = target - S::push;
        if (board[behind] == S::pawn) {
            w.add(word(behind, target, S::pawn, 0));
        } else if (board[behind] == EMPTY && rank_of(behind) == S::third_rank &&
                   board[behind - S::push] == S::pawn) {
            w.add(word(behind - S::push, target, S::pawn, 0));
        }
    }
    // 2. Pawn pushes that uncover a line to the king (a pawn on the king's file stays on the
    // line; pushes that promote belong to the captures).
    for (const PieceNode* n = s.piece_list[S::pawn]; n; n = n->next) {
        const int from = n->square;
        const int t = from + S::push;
        if (file_of(from) == file_of(k) || rank_of(from) == S::seventh_rank) continue;
        if (board[t] != EMPTY || !discovery_step<Us>(board, from, k)) continue;
        w.add(word(from, t, S::pawn, 0));
        if (rank_of(from) == S::second_rank && board[t + S::push] == EMPTY)
            w.add(word(from, t + S::push, S::pawn, 0));
    }
    // 3. Knights.
    for (const PieceNode* n = s.piece_list[S::knight]; n; n = n->next) {
        const int from = n->square;
        const bool discoverer = discovery_step<Us>(board, from, k) != 0;
        for (int d : KNIGHT_STEPS) {
            const int t = from + d;
            if (board[t] != EMPTY) continue;
            if (discoverer || (delta_info[t - k].kinds & 16)) w.add(word(from, t, S::knight, 0));
        }
    }
    // 4-6. Sliders.
    for (const PieceNode* n = s.piece_list[S::bishop]; n; n = n->next)
        slider_checks<Us, 17, -17, 15, -15>(s, w, n->square, S::bishop, 8, k,
                                            discovery_step<Us>(board, n->square, k) != 0);
    for (const PieceNode* n = s.piece_list[S::rook]; n; n = n->next)
        slider_checks<Us, 16, -16, 1, -1>(s, w, n->square, S::rook, 4, k,
                                          discovery_step<Us>(board, n->square, k) != 0);
    for (const PieceNode* n = s.piece_list[S::queen]; n; n = n->next)
        slider_checks<Us, 17, -17, 15, -15, 16, -16, 1, -1>(
            s, w, n->square, S::queen, 2, k, discovery_step<Us>(board, n->square, k) != 0);
    // 7. The king, only by discovery, off the line.
    const int own_king = s.piece_list[S::king]->square;
    const int line = discovery_step<Us>(board, own_king, k);
    if (line) {
        for (int d : KING_STEPS) {
            if (std::abs(d) == std::abs(line)) continue;
            const int t = own_king + d;
            if (board[t] == EMPTY) w.add(word(own_king, t, S::king, 0));
        }
    }

    fr.move_count = int(w.out - fr.moves);
}

}  // namespace

void generate_quiet_checks(SearchState& s) {
    if (s.side == WHITE) quiet_checks<WHITE>(s); else quiet_checks<BLACK>(s);
}
