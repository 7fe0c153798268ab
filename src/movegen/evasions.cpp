// Check evasions: the legal moves of a side in check, derived from the check description that
// make_move stored in the last undo record (checker square, checking lines), with pins tested
// inline. Only the king's own moves need square_attacked.
#include "movegen/gen_util.h"

namespace {

using namespace gen;

constexpr int NO_RAY = -2;

// The check the side to move stands in.
struct CheckInfo {
    int checkers;   // 1 or 2
    int checker;    // r: the square of the (first) checker
    int ray;        // t: step from the checking slider towards the king, or NO_RAY
    int ray2;       // v: the second checking line, or NO_RAY
};

inline bool slider_code(int code) { return (kind_mask[code] & (2 | 4 | 8)) != 0; }

inline CheckInfo describe_check(const SearchState& s, int k) {
    const UndoRecord& r = last_record(s);
    CheckInfo c;
    switch (r.check_state) {
    case CHECK_DIRECT:
        c.checkers = 1;
        c.checker = move_to(r.move);
        c.ray = slider_code(s.board[c.checker]) ? delta_info[k - c.checker].step : NO_RAY;
        c.ray2 = NO_RAY;
        break;
    case CHECK_DISCOVERED:
        c.checkers = 1;
        c.checker = r.discoverer_square;
        c.ray = delta_info[k - c.checker].step;
        c.ray2 = NO_RAY;
        break;
    case CHECK_DOUBLE:
        c.checkers = 2;
        c.checker = move_to(r.move);
        c.ray = slider_code(s.board[c.checker]) ? delta_info[k - c.checker].step : NO_RAY;
        c.ray2 = delta_info[k - r.discoverer_square].step;
        break;
    default:   // CHECK_EP_DOUBLE, two lines: the one through the capturer's old square
        c.checkers = 2;
        c.checker = move_from(r.move);
        c.ray = delta_info[k - c.checker].step;
        c.ray2 = delta_info[k - r.discoverer_square].step;
        break;
    }
    // A record that names no line (possible only for a corrupt record) must not loop forever.
    if (c.ray == 0) c.ray = NO_RAY;
    return c;
}

template <int Us>
inline void add_promotions(Writer& w, int from, int to, int captured) {
    using S = Side<Us>;
    w.add(word(from, to, S::pawn, captured, S::queen));
    w.add(word(from, to, S::pawn, captured, S::knight));
    w.add(word(from, to, S::pawn, captured, S::rook));
    w.add(word(from, to, S::pawn, captured, S::bishop));
}

// Blocks on the interposition squares (nearest the king first), then the capture of the
// checker, for every unpinned man of one piece code. `kind_bit` is its kind_mask.
template <int Us, int Code, bool Slider>
inline void piece_evasions(const SearchState& s, Writer& w, int k, const CheckInfo& c,
                           int kind_bit) {
    const int* const board = s.board;
    for (const PieceNode* n = s.piece_list[Code]; n; n = n->next) {
        const int from = n->square;
        if (is_pinned(board, from, k, Us)) continue;
        if (c.ray != NO_RAY) {
            for (int sq = k - c.ray; sq != c.checker; sq -= c.ray) {
                if (!(delta_info[sq - from].kinds & kind_bit)) continue;
                if (Slider && path_blocked(s, from, sq)) continue;
                w.add(word(from, sq, Code, 0));
            }
        }
        if ((delta_info[c.checker - from].kinds & kind_bit) &&
            (!Slider || !path_blocked(s, from, c.checker)))
            w.add(word(from, c.checker, Code, board[c.checker]));
    }
}

template <int Us>
void evasions(SearchState& s) {
    using S = Side<Us>;
    constexpr int them = S::them;
    const int* const board = s.board;
    PlyFrame& fr = *s.frame;
    Writer w(s);
    const int k = s.piece_list[S::king]->square;
    const CheckInfo c = describe_check(s, k);

    // 1. King moves, never further along a checking line (the king still shields that square).
    for (int d : KING_STEPS) {
        const int t = k + d;
        const int code = board[t];
        if (code != EMPTY && !is_enemy<Us>(code)) continue;
        if (d == c.ray || d == c.ray2) continue;
        if (square_attacked(s, them, t)) continue;
        w.add(word(k, t, S::king, code));
    }

    // 2. Double check: only the king can move.
    if (c.checkers == 2) {
        fr.move_count = int(w.out - fr.moves);
        return;
    }

    const int r = c.checker;
    // 3. Pawn pushes onto the checking line.
    if (c.ray != NO_RAY) {
        for (int sq = k - c.ray; sq != r; sq -= c.ray) {
            const int behind = sq - S::push;
            if (board[behind] == S::pawn) {
                if (is_pinned(board, behind, k, Us)) continue;
                if (rank_of(sq) == S::last_rank) add_promotions<Us>(w, behind, sq, 0);
                else w.add(word(behind, sq, S::pawn, 0));
            } else if (board[behind] == EMPTY && rank_of(sq) == S::fourth_rank &&
                       board[behind - S::push] == S::pawn &&
                       !is_pinned(board, behind - S::push, k, Us)) {
                w.add(word(behind - S::push, sq, S::pawn, 0));
            }
        }
    }
    // 4. Pawn captures of the checker.
    for (int from : {r - S::cap_a, r - S::cap_b}) {
        if (board[from] != S::pawn || is_pinned(board, from, k, Us)) continue;
        if (rank_of(r) == S::last_rank) add_promotions<Us>(w, from, r, board[r]);
        else w.add(word(from, r, S::pawn, board[r]));
    }
    // 5. En passant: takes the checking pawn, or lands on the checking line.
    if (s.ep_square) {
        const int e = s.ep_square;
        const int victim = e - S::push;
        const int line = delta_info[e - k].step;
        const bool useful = victim == r || (line != 0 && line == -delta_info[e - r].step);
        if (useful) {
            for (int from : {e - S::cap_a, e - S::cap_b}) {
                if (board[from] != S::pawn) continue;
                if (pin_step(s, victim, Us) != 0 || pin_step(s, from, Us) != 0) continue;
                w.add(word(from, e, S::pawn, S::enemy_pawn) | MOVE_EP_FLAG);
            }
        }
    }
    // 6-9. Pieces: blocks first, then the capture of the checker.
    piece_evasions<Us, S::knight, false>(s, w, k, c, 16);
    piece_evasions<Us, S::bishop, true>(s, w, k, c, 8);
    piece_evasions<Us, S::rook, true>(s, w, k, c, 4);
    piece_evasions<Us, S::queen, true>(s, w, k, c, 2);

    fr.move_count = int(w.out - fr.moves);
}

}  // namespace

void generate_evasions(SearchState& s) {
    if (s.side == WHITE) evasions<WHITE>(s); else evasions<BLACK>(s);
}
