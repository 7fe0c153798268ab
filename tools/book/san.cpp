// Standard algebraic notation: the text is read into a pattern (piece kind, destination,
// optional from-file and from-rank, promotion, castling side), and the pattern is matched
// against the engine's own move list; only the legal fits count.
#include "san.h"

#include <cstring>

#include "movegen/movegen.h"

namespace {

constexpr int SAN_TEXT_SIZE = 32;

struct SanPattern {
    int kind = PAWN;        // code_kind of the moving man
    int from_file = -1;     // -1: not given
    int from_rank = -1;
    int to = -1;
    int promotion = 0;      // code_kind of the promotion piece, 0 if none given
    int castle_file = -1;   // 6 (g) for O-O, 2 (c) for O-O-O, -1 for other moves
};

int piece_kind_of(char c) {
    switch (c) {
    case 'K': return KING;
    case 'Q': return QUEEN;
    case 'R': return ROOK;
    case 'B': return BISHOP;
    case 'N': return KNIGHT;
    case 'P': return PAWN;
    default: return 0;
    }
}

bool ends_with(const char* text, size_t length, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return length >= n && std::memcmp(text + length - n, suffix, n) == 0;
}

bool read_pattern(const char* text, SanPattern& p) {
    char buf[SAN_TEXT_SIZE];
    size_t n = std::strlen(text);
    if (n == 0 || n >= sizeof buf) return false;
    std::memcpy(buf, text, n + 1);

    // Suffixes: check and mate marks, annotations, an en-passant remark.
    for (;;) {
        if (n > 0 && std::strchr("+#!?", buf[n - 1])) {
            --n;
        } else if (ends_with(buf, n, "e.p.")) {
            n -= 4;
        } else {
            break;
        }
    }
    buf[n] = '\0';
    if (n == 0) return false;

    // Castling, with letter O or digit zero.
    for (size_t i = 0; i < n; ++i) {
        if (buf[i] == '0') buf[i] = 'O';
    }
    if (std::strcmp(buf, "O-O") == 0) {
        p.kind = KING;
        p.castle_file = 6;
        return true;
    }
    if (std::strcmp(buf, "O-O-O") == 0) {
        p.kind = KING;
        p.castle_file = 2;
        return true;
    }
    for (size_t i = 0; i < n; ++i) {
        if (buf[i] == 'O') buf[i] = '0';  // not castling: give the digits back
    }

    // Piece letter; none for a pawn.
    size_t at = 0;
    if (const int kind = piece_kind_of(buf[0])) {
        p.kind = kind;
        at = 1;
    }

    // The rest without capture marks and separators: [file][rank]square[promotion].
    char rest[SAN_TEXT_SIZE];
    size_t m = 0;
    for (size_t i = at; i < n; ++i) {
        if (buf[i] != 'x' && buf[i] != ':' && buf[i] != '-') rest[m++] = buf[i];
    }
    if (m > 0 && p.kind == PAWN) {
        const char last = rest[m - 1];
        const int kind = piece_kind_of(char(last >= 'a' && last <= 'z' ? last - 32 : last));
        if (kind >= QUEEN && kind <= KNIGHT && !(last >= 'a' && last <= 'h' && m <= 2)) {
            p.promotion = kind;
            --m;
            if (m > 0 && (rest[m - 1] == '=' || rest[m - 1] == '/')) --m;
        }
    }
    if (m < 2 || m > 4) return false;
    const char file = rest[m - 2], rank = rest[m - 1];
    if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return false;
    p.to = (rank - '1') * 16 + (file - 'a');
    for (size_t i = 0; i + 2 < m; ++i) {
        const char c = rest[i];
        if (c >= 'a' && c <= 'h' && p.from_file < 0 && p.from_rank < 0) {
            p.from_file = c - 'a';
        } else if (c >= '1' && c <= '8' && p.from_rank < 0) {
            p.from_rank = c - '1';
        } else {
            return false;
        }
    }
    return true;
}

bool fits(const SanPattern& p, Move m) {
    const int from = move_from(m);
    if (p.castle_file >= 0) return move_is_castle(m) && file_of(move_to(m)) == p.castle_file;
    if (move_is_castle(m)) return false;
    if (code_kind[move_piece(m)] != p.kind || move_to(m) != p.to) return false;
    if (p.from_file >= 0 && file_of(from) != p.from_file) return false;
    if (p.from_rank >= 0 && rank_of(from) != p.from_rank) return false;
    // A pawn named by its destination alone pushes straight on.
    if (p.kind == PAWN && p.from_file < 0 && move_captured(m) != 0) return false;
    const int promotion = move_promotion(m) ? code_kind[move_promotion(m)] : 0;
    if (p.promotion != 0) return promotion == p.promotion;
    return promotion == 0 || promotion == QUEEN;
}

// The moves of the named piece kind onto the pattern's square, as the generators write them:
// the men of that kind that reach it, over empty squares for the sliders.
void generate_piece_moves_to(SearchState& s, const SanPattern& p) {
    PlyFrame& f = *s.frame;
    const int code = p.kind + (s.side == WHITE ? 0 : BK - WK);
    const int target = s.board[p.to];
    if (code_color[target] == s.side) return;
    const bool slider = p.kind == QUEEN || p.kind == ROOK || p.kind == BISHOP;
    for (const PieceNode* n = s.piece_list[code]; n; n = n->next) {
        const int from = n->square;
        const DeltaInfo& d = delta_info[p.to - from];
        if (!(d.kinds & kind_mask[code])) continue;
        int sq = from + d.step;
        if (slider) {
            while (sq != p.to && s.board[sq] == EMPTY) sq += d.step;
            if (sq != p.to) continue;
        }
        f.moves[f.move_count++] = make_move_word(from, p.to, code, target, 0);
    }
}

// Only moves that can fit the pattern are generated. Pawns: the captures list holds every
// move onto a man or the en-passant square and the queen promotion by push, the quiet list
// every other move. Pushes onto the last rank need both.
void generate_candidates(SearchState& s, const SanPattern& p) {
    if (p.castle_file >= 0) {
        generate_quiets(s);
    } else if (p.kind != PAWN) {
        generate_piece_moves_to(s, p);
    } else if (s.board[p.to] != EMPTY || (s.ep_square != 0 && p.to == s.ep_square)) {
        generate_captures(s);
    } else if (rank_of(p.to) == 0 || rank_of(p.to) == 7) {
        generate_all(s);
    } else {
        generate_quiets(s);
    }
}

}  // namespace

Move parse_san(SearchState& s, const char* text, SanStatus& status) {
    SanPattern p;
    if (!read_pattern(text, p)) {
        status = SAN_UNREADABLE;
        return MOVE_NONE;
    }
    PlyFrame& f = *s.frame;
    f.move_count = 0;
    generate_candidates(s, p);

    Move found = MOVE_NONE;
    int fitting = 0;
    for (int i = 0; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        if (!fits(p, m) || !move_is_legal(s, m)) continue;
        found = m;
        ++fitting;
    }
    if (fitting == 1) {
        status = SAN_OK;
        return found;
    }
    status = fitting == 0 ? SAN_ILLEGAL : SAN_AMBIGUOUS;
    return MOVE_NONE;
}
