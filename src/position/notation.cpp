// Text forms of squares and moves: the one place square names are read and written, the move
// text of xboard output (e2-e4, Ng1-f3, e7xd8=Q) and the coordinate text of UCI (e2e4, e7e8q;
// castling as the king's move, e1g1).
#include "position/position.h"

namespace {

inline void write_square(int sq, char* text) {
    text[0] = char('a' + file_of(sq));
    text[1] = char('1' + rank_of(sq));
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

void move_to_coordinates(Move m, char* text) {
    write_square(move_from(m), text);
    write_square(move_to(m), text + 2);
    char* end = text + 4;
    // Promotion letters are lower case whatever the side.
    if (move_promotion(m)) *end++ = char(piece_letters[code_kind[move_promotion(m)] + 6]);
    *end = '\0';
}

void square_to_string(int sq, char* text) {
    write_square(sq, text);
    text[2] = '\0';
}

int square_from_text(const char* text) {
    if (text[0] < 'a' || text[0] > 'h' || text[1] < '1' || text[1] > '8') return -1;
    return (text[1] - '1') * 16 + (text[0] - 'a');
}
