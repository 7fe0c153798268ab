// The debug print of a move word's fields.
#include "frontend/frontend.h"

void print_move_fields(Move m) {
    char from[3], to[3];
    square_to_string(move_from(m), from);
    square_to_string(move_to(m), to);
    print_out("%s %s %c %c %c ep = %d cst=%d", from, to, piece_letters[move_piece(m)],
              piece_letters[move_captured(m)], piece_letters[move_promotion(m)],
              int(m & MOVE_EP_FLAG), int(m & MOVE_CASTLE_FLAG));
}
