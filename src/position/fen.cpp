// FEN reading. The reader is lenient about layout (fixed cursor steps, unknown characters are
// empty squares, counters optional) but refuses positions the engine cannot play safely.
#include <algorithm>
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

}  // namespace

bool set_fen(SearchState& s, const char* fen) {
    int board[128] = {};
    const char* p = fen;
    // The cursor never moves past the terminator; reading there gives '\0'.
    auto take = [&p]() -> char { return *p ? *p++ : '\0'; };

    // Piece placement, rank 8 first.
    bool offboard_letter = false;
    for (int row = 112; row >= 0; row -= 16) {
        int file = 0;
        while (file <= 7) {
            const char c = take();
            const char* letter = c ? std::strchr(piece_letters, c) : nullptr;
            if (letter) {
                const int code = int(letter - piece_letters);
                if (code == OFFBOARD) offboard_letter = true;
                // "_" is a letter too: code 0, an empty square.
                board[row + file] = code;
                file += 1;
            } else if (c >= '1' && c <= '8') {
                file += c - '0';
            } else {
                file += 1;
            }
        }
        take();  // the "/" after the rank, or the blank after rank 1
    }

    // Side to move: an unknown letter keeps the side the object had.
    int side = s.side == BLACK ? BLACK : WHITE;
    const char side_char = take();
    if (side_char == 'w' || side_char == 'W') side = WHITE;
    if (side_char == 'b' || side_char == 'B') side = BLACK;
    take();

    // Castling rights in any order.
    int castling = 0;
    if (*p == '-') {
        ++p;
    } else {
        for (;;) {
            const char* q = *p ? std::strchr("KQkq", *p) : nullptr;
            if (!q) break;
            castling |= 1 << int(q - "KQkq");
            ++p;
        }
    }

    // En passant square.
    take();
    int ep_square = 0;
    if (*p == '-') {
        ++p;
    } else if (*p >= 'a' && *p <= 'h' && p[1] >= '1' && p[1] <= '8') {
        ep_square = (p[1] - '1') * 16 + (p[0] - 'a');
        p += 2;
    } else {
        while (*p && *p != ' ') ++p;
    }

    // Counters, both optional.
    take();
    long long halfmove = 0, fullmove = 1;
    if (*p) {
        if (!read_int(p, halfmove)) halfmove = 0;
        if (!read_int(p, fullmove) || fullmove < 1) fullmove = 1;
        if (fullmove > MAX_FULLMOVE) fullmove = MAX_FULLMOVE;
    }

    // Refuse what the engine cannot play: a missing or extra king, an off-board letter.
    int kings[2] = {0, 0};
    for (int sq = 0; sq < 128; ++sq) {
        if (board[sq] == WK) ++kings[WHITE];
        if (board[sq] == BK) ++kings[BLACK];
    }
    if (offboard_letter || kings[WHITE] != 1 || kings[BLACK] != 1) return false;
    if (!material_possible(board)) return false;
    // The side that just moved may not stand in check: its king could be captured.
    int enemy_king = 0;
    for (int sq = 0; sq < 128; ++sq) {
        if (on_board(sq) && board[sq] == (side == WHITE ? BK : WK)) enemy_king = sq;
    }
    if (attacks_on(board, side, enemy_king)) return false;
    if (halfmove > 10000) halfmove = 10000;
    if (halfmove < 0) halfmove = 0;

    // An en-passant square is kept only behind an enemy pawn that can just have made the
    // double step; otherwise an en-passant capture would remove a pawn that is not there.
    if (ep_square) {
        const int pushed = ep_square - pawn_step[side];
        const bool plausible = rank_of(ep_square) == (side == WHITE ? 5 : 2) &&
                               board[ep_square] == EMPTY &&
                               board[pushed] == pawn_code(1 - side);
        if (!plausible) ep_square = 0;
    }
    castling = castling_possible(board, castling);

    // Commit.
    for (int sq = 0; sq < 128; ++sq) {
        if (on_board(sq)) s.board[sq] = board[sq];
    }
    s.side = side;
    s.other_side = 1 - side;
    s.castling = castling;
    s.ep_square = ep_square;
    s.halfmove_clock = int(halfmove);
    s.history_len = int(2 * (fullmove - 1) + (side == BLACK ? 1 : 0));
    rebuild_state(s);
    return true;
}

void set_start_position(SearchState& s) { set_fen(s, start_fen); }
