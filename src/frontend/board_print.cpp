// Debug commands on the board itself: the board print and the colour mirror.
#include <algorithm>

#include "frontend/frontend.h"

void print_board(const SearchState& s) {
    print_out("\n");
    // One call per rank, so that no other thread's line can land inside it.
    for (int rank = 7; rank >= 0; --rank) {
        char line[8];
        for (int file = 0; file < 8; ++file) line[file] = piece_letters[s.board[rank * 16 + file]];
        print_out("\t%.8s\n", line);
    }
}

void mirror_board(SearchState& s) {
    auto flip_colour = [](int code) { return code == EMPTY ? EMPTY : (code <= 6 ? code + 6 : code - 6); };
    for (int sq = 0; sq < 32; ++sq) {  // ranks 1 to 4, each swapped with its mirror
        const int a = (sq >> 3) * 16 + (sq & 7);
        const int b = a ^ 0x70;
        const int code_a = s.board[a];
        s.board[a] = flip_colour(s.board[b]);
        s.board[b] = flip_colour(code_a);
        for (int x : {a, b}) *s.node_of[x] = PieceNode{x, nullptr, nullptr};
    }
    std::swap(s.side, s.other_side);
    if (s.ep_square) s.ep_square ^= 0x70;
    const int c = s.castling;
    s.castling = ((c & CASTLE_WK) ? CASTLE_BK : 0) | ((c & CASTLE_WQ) ? CASTLE_BQ : 0) |
                 ((c & CASTLE_BK) ? CASTLE_WK : 0) | ((c & CASTLE_BQ) ? CASTLE_WQ : 0);
    rebuild_state(s);
}
