// FEN reading. The placement and the side to move must be well formed (eight ranks of eight
// squares in known letters, then w or b); the rest is read leniently (castling letters in any
// order, counters optional). Positions the engine cannot play safely are refused.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>

#include "position/position.h"

const char start_fen[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

namespace {

// Reads a leading decimal integer like strtol (blanks, optional sign, digits), saturating
// instead of overflowing. Returns false when no digit was found.
bool read_int(const char*& p, long long& out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    int sign = 1;
    if (*p == '+' || *p == '-') {
        if (*p == '-') sign = -1;
        ++p;
    }
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        if (v < LLONG_MAX / 20) v = v * 10 + (*p - '0');
        ++p;
    }
    out = sign * v;
    return true;
}

// Castling rights need the king and the rook on their home squares; a right without them
// would produce a castling move of men that are not there.
int castling_possible(const int* board, int rights) {
    if (board[E1] != WK) rights &= ~(CASTLE_WK | CASTLE_WQ);
    if (board[H1] != WR) rights &= ~CASTLE_WK;
    if (board[A1] != WR) rights &= ~CASTLE_WQ;
    if (board[E8] != BK) rights &= ~(CASTLE_BK | CASTLE_BQ);
    if (board[H8] != BR) rights &= ~CASTLE_BK;
    if (board[A8] != BR) rights &= ~CASTLE_BQ;
    return rights;
}

// Whether `side` attacks `sq` on a bare 128-square board (used before the board is committed).
bool attacks_on(const int* board, int side, int sq) {
    for (int from = 0; from < 128; ++from) {
        if (!on_board(from)) continue;
        const int code = board[from];
        if (code == EMPTY || code_color[code] != side) continue;
        const DeltaInfo& d = delta_info[sq - from];
        if (!(d.kinds & kind_mask[code])) continue;
        const int kind = code_kind[code];
        if (kind != QUEEN && kind != ROOK && kind != BISHOP) return true;
        int t = from + d.step;
        while (t != sq && on_board(t) && board[t] == EMPTY) t += d.step;
        if (t == sq) return true;
    }
    return false;
}

// Whether each side's men could come from the sixteen it starts with: at most eight pawns,
// and every piece beyond the original set paid for by a missing pawn. The piece lists and
// move lists are sized for what a game can reach, not for any board a FEN can draw.
bool material_possible(const int* board) {
    for (int color : {WHITE, BLACK}) {
        int count[7] = {};
        for (int sq = 0; sq < 128; ++sq) {
            const int c = board[sq];
            if (on_board(sq) && c != EMPTY && c != OFFBOARD && code_color[c] == color)
                ++count[code_kind[c]];
        }
        const int promoted = std::max(0, count[QUEEN] - 1) + std::max(0, count[ROOK] - 2) +
                             std::max(0, count[BISHOP] - 2) + std::max(0, count[KNIGHT] - 2);
        if (count[PAWN] + promoted > 8) return false;
    }
    return true;
}

// What a FEN text says, read but not yet checked.
struct FenFields {
    int board[128] = {};
    bool well_formed = true;   // placement and side as a FEN has them
    bool offboard_letter = false;
    int side = WHITE;
    int castling = 0;
    int ep_square = 0;
    long long halfmove = 0;
    long long fullmove = 1;
};

// 1. Parse: the fields of the text, and whether its placement and side are well formed.
void parse_fen(const char* fen, FenFields& f) {
    const char* p = fen;
    // The cursor never moves past the terminator; reading there gives '\0'.
    auto take = [&p]() -> char { return *p ? *p++ : '\0'; };

    // Piece placement, rank 8 first.
    for (int row = A8; row >= A1; row -= 16) {
        int file = 0;
        while (file <= 7) {
            const char c = take();
            const char* letter = c ? std::strchr(piece_letters, c) : nullptr;
            if (letter) {
                const int code = int(letter - piece_letters);
                if (code == OFFBOARD) f.offboard_letter = true;
                // "_" is a letter too: code 0, an empty square.
                f.board[row + file] = code;
                file += 1;
            } else if (c >= '1' && c <= '8') {
                file += c - '0';
            } else {
                f.well_formed = false;   // an unknown letter, or the text ended
                file += 1;
            }
        }
        // Exactly eight squares, then the "/" before the next rank or the blank after rank 1:
        // a ninth square, or a seventh rank that ends the placement, shows here.
        const char end = take();
        if (file != 8 || end != (row == A1 ? ' ' : '/')) f.well_formed = false;
    }

    // Side to move.
    const char side_char = take();
    if (side_char == 'w' || side_char == 'W') f.side = WHITE;
    else if (side_char == 'b' || side_char == 'B') f.side = BLACK;
    else f.well_formed = false;
    take();

    // Castling rights in any order.
    if (*p == '-') {
        ++p;
    } else {
        for (;;) {
            const char* q = *p ? std::strchr("KQkq", *p) : nullptr;
            if (!q) break;
            f.castling |= 1 << int(q - "KQkq");
            ++p;
        }
    }

    // En passant square.
    take();
    const int ep_square = square_from_text(p);
    if (*p == '-') {
        ++p;
    } else if (ep_square >= 0) {
        f.ep_square = ep_square;
        p += 2;
    } else {
        while (*p && *p != ' ') ++p;
    }

    // Counters, both optional.
    take();
    if (*p) {
        if (!read_int(p, f.halfmove)) f.halfmove = 0;
        if (!read_int(p, f.fullmove) || f.fullmove < 1) f.fullmove = 1;
        if (f.fullmove > MAX_FULLMOVE) f.fullmove = MAX_FULLMOVE;
    }
}

// 2. Check: false for text that is no FEN and for what the engine cannot play (a missing or
// extra king, an off-board letter, a pawn on the first or last rank, material no game
// reaches, the side that just moved in check); otherwise the fields that would mislead the
// move generator are mended.
bool check_fen(FenFields& f) {
    if (!f.well_formed) return false;
    const int* const board = f.board;
    for (int file = 0; file < 8; ++file) {
        if (code_kind[board[A1 + file]] == PAWN || code_kind[board[A8 + file]] == PAWN)
            return false;
    }
    int kings[2] = {0, 0};
    for (int sq = 0; sq < 128; ++sq) {
        if (board[sq] == WK) ++kings[WHITE];
        if (board[sq] == BK) ++kings[BLACK];
    }
    if (f.offboard_letter || kings[WHITE] != 1 || kings[BLACK] != 1) return false;
    if (!material_possible(board)) return false;
    // The side that just moved may not stand in check: its king could be captured.
    int enemy_king = 0;
    for (int sq = 0; sq < 128; ++sq) {
        if (on_board(sq) && board[sq] == (f.side == WHITE ? BK : WK)) enemy_king = sq;
    }
    if (attacks_on(board, f.side, enemy_king)) return false;
    if (f.halfmove > 10000) f.halfmove = 10000;
    if (f.halfmove < 0) f.halfmove = 0;

    // An en-passant square is kept only behind an enemy pawn that can just have made the
    // double step; otherwise an en-passant capture would remove a pawn that is not there.
    if (f.ep_square) {
        const int pushed = f.ep_square - pawn_step[f.side];
        const bool plausible = rank_of(f.ep_square) == (f.side == WHITE ? 5 : 2) &&
                               board[f.ep_square] == EMPTY &&
                               board[pushed] == pawn_code(1 - f.side);
        if (!plausible) f.ep_square = 0;
    }
    f.castling = castling_possible(board, f.castling);
    return true;
}

// 3. Commit: the checked fields become the position of s.
void commit_fen(SearchState& s, const FenFields& f) {
    for (int sq = 0; sq < 128; ++sq) {
        if (on_board(sq)) s.board[sq] = f.board[sq];
    }
    s.side = f.side;
    s.other_side = 1 - f.side;
    s.castling = f.castling;
    s.ep_square = f.ep_square;
    s.halfmove_clock = int(f.halfmove);
    s.history_len = int(2 * (f.fullmove - 1) + (f.side == BLACK ? 1 : 0));
    rebuild_state(s);
    assert(board_is_ok(s));
}

}  // namespace

bool set_fen(SearchState& s, const char* fen) {
    FenFields f;
    parse_fen(fen, f);
    if (!check_fen(f)) return false;
    commit_fen(s, f);
    return true;
}

void set_start_position(SearchState& s) { set_fen(s, start_fen); }
