// Text forms of moves and squares: the one move text of all output (e2-e4, Ng1-f3, e7xd8=Q)
// and the debug print of a move word's fields.
#include "frontend/frontend.h"

namespace {

inline void write_square(int sq, char* text) {
    text[0] = "abcdefgh"[sq & 7];
    text[1] = "12345678"[(sq >> 4) & 7];
}

}  // namespace

void move_to_string(Move m, char* text) {
    char* p = text;
    const int kind = code_kind[move_piece(m)];
    if (kind != PAWN) *p++ = piece_letters[kind];
    write_square(move_from(m), p);
    p += 2;
    *p++ = move_captured(m) ? 'x' : '-';
    write_square(move_to(m), p);
    p += 2;
    if (move_promotion(m)) {
        *p++ = '=';
        *p++ = piece_letters[code_kind[move_promotion(m)]];
    }
    *p = '\0';
}

void square_to_string(int sq, char* text) {
    write_square(sq, text);
    text[2] = '\0';
}

void print_move_fields(Move m) {
    char from[3], to[3];
    square_to_string(move_from(m), from);
    square_to_string(move_to(m), to);
    print_out("%s %s %c %c %c ep = %d cst=%d", from, to, piece_letters[move_piece(m)],
              piece_letters[move_captured(m)], piece_letters[move_promotion(m)],
              int(m & MOVE_EP_FLAG), int(m & MOVE_CASTLE_FLAG));
}
