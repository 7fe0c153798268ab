// Making and unmaking moves and null moves. These are the only routines that change a position
// during play; they keep every redundant field (lists, keys, sums, counts) exact without
// recounting, and make_move records what the move does to the opponent's king so that the next
// ply knows at once whether, and by what, it is in check.
#include <cassert>
#include <cstdlib>

#include "position/position.h"

namespace {

// Rights kept by a move from (resp. to) a square: the king's home squares clear both of their
// side's rights when left, the corners clear one right when left or entered (a capture of the
// rook there included). A move to e1 or e8 clears nothing.
struct CastleMasks {
    int from[128];
    int to[128];
    constexpr CastleMasks() : from(), to() {
        for (int sq = 0; sq < 128; ++sq) from[sq] = to[sq] = 15;
        from[E1] = 15 & ~(CASTLE_WK | CASTLE_WQ);
        from[E8] = 15 & ~(CASTLE_BK | CASTLE_BQ);
        from[A1] = to[A1] = 15 & ~CASTLE_WQ;
        from[H1] = to[H1] = 15 & ~CASTLE_WK;
        from[A8] = to[A8] = 15 & ~CASTLE_BQ;
        from[H8] = to[H8] = 15 & ~CASTLE_BK;
    }
};
constexpr CastleMasks castle_masks;

inline uint64_t piece_key_at(int code, int sq) { return piece_key[code][sq64(sq)]; }

inline bool is_slider_code(int code) { return (kind_mask[code] & (2 | 4 | 8)) != 0; }

inline void list_unlink(PieceNode*& head, PieceNode* n) {
    if (n->prev) n->prev->next = n->next; else head = n->next;
    if (n->next) n->next->prev = n->prev;
}

inline void list_push_front(PieceNode*& head, PieceNode* n) {
    n->prev = nullptr;
    n->next = head;
    if (head) head->prev = n;
    head = n;
}

// Puts n back after `prev` (or at the head when prev is null). Everything changed after n was
// unlinked has been undone by then, so this is its old place.
inline void list_reinsert(PieceNode*& head, PieceNode* n, PieceNode* prev) {
    if (!head) {
        n->prev = n->next = nullptr;
        head = n;
    } else if (prev) {
        n->prev = prev;
        n->next = prev->next;
        if (prev->next) prev->next->prev = n;
        prev->next = n;
    } else {
        list_push_front(head, n);
    }
}

// Moves a man's node along with it: the nodes of the two squares change places, so the man
// keeps its place in its list.
inline void swap_nodes(SearchState& s, int a, int b) {
    PieceNode* na = s.node_of[a];
    PieceNode* nb = s.node_of[b];
    s.node_of[a] = nb;
    s.node_of[b] = na;
    nb->square = a;
    na->square = b;
}

// A man of the mover on `sq` that attacks king square k along the (now open) line.
inline bool mover_slider_hits(const SearchState& s, int sq, int k) {
    const int code = s.board[sq];
    return on_board(sq) && code_color[code] == s.side &&
           (delta_info[sq - k].kinds & kind_mask[code]) != 0;
}

// What move m does to the opponent's king, decided on the board as it stands before the move.
// Writes check_state and discoverer_square of r.
inline void detect_check(const SearchState& s, Move m, UndoRecord& r) {
    const int* const board = s.board;
    const int f = move_from(m), t = move_to(m);
    const int mover = s.side;
    const int k = s.piece_list[mover == WHITE ? BK : WK]->square;
    const int promo = move_promotion(m);
    const int x = promo ? promo : move_piece(m);
    int check = CHECK_NONE;

    // 1. Direct check by the man that will stand on t.
    if (x == pawn_code(mover)) {
        const int d = k - t;
        if (d == pawn_step[mover] + 1 || d == pawn_step[mover] - 1) check = CHECK_DIRECT;
    } else {
        const DeltaInfo& dt = delta_info[k - t];
        if (dt.kinds & kind_mask[x]) {
            if (!is_slider_code(x)) {
                check = CHECK_DIRECT;
            } else {
                // The walk passes over f, which the move vacates: a pawn promoting on the
                // king's line opens it behind itself.
                const int step = delta_info[t - k].step;
                int sq = k + step;
                while (sq != t && (board[sq] == EMPTY || sq == f)) sq += step;
                if (sq == t) check = CHECK_DIRECT;
            }
        }
    }

    // 2. Discovered check through the vacated from-square.
    const int d = delta_info[f - k].step;
    if (d != 0 && std::abs(d) != std::abs(delta_info[t - f].step)) {
        if (first_occupied(board, k, d) == f) {
            const int sq = first_occupied(board, f, d);
            if (mover_slider_hits(s, sq, k)) {
                check += CHECK_DISCOVERED;
                r.discoverer_square = sq;
            }
        }
    }

    if (m & MOVE_CASTLE_FLAG) {
        // 3. The rook arriving next to the king's old square.
        const int rook_to = t > f ? t - 1 : t + 1;
        if (delta_info[rook_to - k].kinds & kind_mask[WR]) {
            // On the castling rank the line runs through the king's home square, now empty.
            const bool clear = rank_of(rook_to) == rank_of(k) ? !path_blocked(s, f, k)
                                                               : !path_blocked(s, rook_to, k);
            if (clear) {
                check += CHECK_DISCOVERED;
                r.discoverer_square = rook_to;
            }
        }
    } else if (m & MOVE_EP_FLAG) {
        // 4. The captured pawn's square opens a line as well.
        const int sq = ep_line_end(board, f, t, k);
        if (sq >= 0 && mover_slider_hits(s, sq, k)) {
            check += CHECK_DISCOVERED;
            r.discoverer_square = sq;
        }
    }
    r.check_state = CheckState(check);
}

}  // namespace

void make_move(SearchState& s, Move m) {
    int* const board = s.board;
    const int f = move_from(m), t = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promo = move_promotion(m);
    // A move of the side to move's own man.
    assert(m != MOVE_NONE);
    assert(board[f] == piece && code_color[piece] == s.side);
    const int mover = s.side, opponent = s.other_side;

    // 1. The undo record, with the values from before the move.
    UndoRecord& r = record(s, s.history_len);
    r.move = m;
    r.castling = s.castling;
    r.ep_square = s.ep_square;
    r.halfmove_clock = s.halfmove_clock;
    r.key = s.key;
    r.pawn_key = s.pawn_key;
    r.discoverer_square = 0;

    // 2. Check given, while the board is still as before.
    detect_check(s, m, r);

    uint64_t key = s.key;

    // 3. Remove the captured man.
    if (captured) {
        const int q = (m & MOVE_EP_FLAG) ? t - pawn_step[mover] : t;
        const uint64_t ck = piece_key_at(captured, q);
        key ^= ck;
        s.psq_sum[opponent] -= psq_table[captured][q];
        PieceNode* n = s.node_of[q];
        r.captured_prev = n->prev;
        list_unlink(s.piece_list[captured], n);
        board[q] = EMPTY;
        if (code_kind[captured] == PAWN) {
            s.pawn_key ^= ck;
            s.pawn_count[opponent] -= 1;
        } else {
            s.piece_material[opponent] -= code_value[captured];
        }
        s.piece_count[captured] -= 1;
        s.men_total -= 1;
    }

    // 4. Move the man (or replace the pawn by the promoted piece).
    if (promo) {
        board[t] = promo;
        board[f] = EMPTY;
        list_push_front(s.piece_list[promo], s.node_of[t]);
        PieceNode* pn = s.node_of[f];
        r.pawn_prev = pn->prev;
        list_unlink(s.piece_list[piece], pn);
        const uint64_t pk = piece_key_at(piece, f);
        key ^= pk ^ piece_key_at(promo, t);
        s.pawn_key ^= pk;
        s.pawn_count[mover] -= 1;
        s.piece_material[mover] += code_value[promo];
        s.psq_sum[mover] += psq_table[promo][t] - psq_table[piece][f];
        s.piece_count[piece] -= 1;
        s.piece_count[promo] += 1;
    } else {
        board[t] = piece;
        board[f] = EMPTY;
        swap_nodes(s, f, t);
        const uint64_t mk = piece_key_at(piece, f) ^ piece_key_at(piece, t);
        key ^= mk;
        if (code_kind[piece] == PAWN) s.pawn_key ^= mk;
        s.psq_sum[mover] += psq_table[piece][t] - psq_table[piece][f];
    }

    // 5. The rook's part of castling.
    if (m & MOVE_CASTLE_FLAG) {
        const int rook = mover == WHITE ? WR : BR;
        const int rf = t > f ? t + 1 : t - 2;
        const int rt = t > f ? t - 1 : t + 1;
        board[rt] = rook;
        board[rf] = EMPTY;
        swap_nodes(s, rf, rt);
        key ^= piece_key_at(rook, rf) ^ piece_key_at(rook, rt);
        s.psq_sum[mover] += psq_table[rook][rt] - psq_table[rook][rf];
    }

    // 6-7. En passant square and fifty-move counter.
    if (s.ep_square) key ^= ep_key[s.ep_square & 7];
    s.halfmove_clock += 1;
    s.ep_square = 0;
    if (piece == pawn_code(mover)) {
        s.halfmove_clock = 0;
        if (t - f == 2 * pawn_step[mover]) {
            s.ep_square = (t + f) / 2;
            key ^= ep_key[s.ep_square & 7];
        }
    } else if (captured) {
        s.halfmove_clock = 0;
    }

    // 8. Castling rights.
    const int rights = s.castling & castle_masks.from[f] & castle_masks.to[t];
    if (rights != s.castling) {
        key ^= castling_key[s.castling] ^ castling_key[rights];
        s.castling = rights;
    }
    s.key = key;

    // 9. The other side moves.
    s.history_len += 1;
    s.side = opponent;
    s.other_side = mover;
    assert(board_is_ok(s));
}

void unmake_move(SearchState& s) {
    // Only a move whose record is kept can be taken back.
    assert(s.history_len > oldest_record(s) && record(s, s.history_len - 1).move != MOVE_NONE);
    int* const board = s.board;
    s.history_len -= 1;
    const int mover = s.other_side, opponent = s.side;
    s.side = mover;
    s.other_side = opponent;
    const UndoRecord& r = record(s, s.history_len);
    const Move m = r.move;
    const int f = move_from(m), t = move_to(m);
    const int piece = move_piece(m), captured = move_captured(m), promo = move_promotion(m);

    s.ep_square = r.ep_square;
    s.castling = r.castling;
    s.halfmove_clock = r.halfmove_clock;
    s.key = r.key;
    s.pawn_key = r.pawn_key;

    if (m & MOVE_CASTLE_FLAG) {
        const int rook = mover == WHITE ? WR : BR;
        const int rf = t > f ? t + 1 : t - 2;
        const int rt = t > f ? t - 1 : t + 1;
        board[rf] = rook;
        board[rt] = EMPTY;
        swap_nodes(s, rt, rf);
        s.psq_sum[mover] += psq_table[rook][rf] - psq_table[rook][rt];
    }

    if (promo) {
        board[f] = piece;
        board[t] = EMPTY;
        list_reinsert(s.piece_list[piece], s.node_of[f], r.pawn_prev);
        list_unlink(s.piece_list[promo], s.node_of[t]);
        s.psq_sum[mover] += psq_table[piece][f] - psq_table[promo][t];
        s.pawn_count[mover] += 1;
        s.piece_material[mover] -= code_value[promo];
        s.piece_count[piece] += 1;
        s.piece_count[promo] -= 1;
    } else {
        board[f] = piece;
        board[t] = EMPTY;
        swap_nodes(s, t, f);
        s.psq_sum[mover] += psq_table[piece][f] - psq_table[piece][t];
    }

    if (captured) {
        const int q = (m & MOVE_EP_FLAG) ? t - pawn_step[mover] : t;
        s.psq_sum[opponent] += psq_table[captured][q];
        board[q] = captured;
        list_reinsert(s.piece_list[captured], s.node_of[q], r.captured_prev);
        if (code_kind[captured] == PAWN) {
            s.pawn_count[opponent] += 1;
        } else {
            s.piece_material[opponent] += code_value[captured];
        }
        s.piece_count[captured] += 1;
        s.men_total += 1;
    }
    assert(board_is_ok(s));
}

bool move_is_legal(SearchState& s, Move m) {
    make_move(s, m);
    const bool legal = king_safe_after_move(s);
    unmake_move(s);
    return legal;
}

void make_null_move(SearchState& s) {
    UndoRecord& r = record(s, s.history_len);
    r.move = MOVE_NONE;
    r.ep_square = s.ep_square;
    r.halfmove_clock = s.halfmove_clock;
    r.key = s.key;
    r.check_state = CHECK_NONE;
    // Not needed to take the pass back, but keeps the record a faithful picture.
    r.castling = s.castling;
    r.pawn_key = s.pawn_key;
    if (s.ep_square) s.key ^= ep_key[s.ep_square & 7];
    s.halfmove_clock += 1;
    s.history_len += 1;
    s.ep_square = 0;
    const int side = s.side;
    s.side = s.other_side;
    s.other_side = side;
}

void unmake_null_move(SearchState& s) {
    assert(s.history_len > oldest_record(s) && record(s, s.history_len - 1).move == MOVE_NONE);
    s.history_len -= 1;
    const int side = s.side;
    s.side = s.other_side;
    s.other_side = side;
    const UndoRecord& r = record(s, s.history_len);
    s.ep_square = r.ep_square;
    s.halfmove_clock = r.halfmove_clock;
    s.key = r.key;
}
