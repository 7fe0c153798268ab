// Move entry: a word that is no command is tried as a move in coordinate notation (e2e4,
// e7e8q). It is matched against the generated moves, made, and refused when it leaves the
// mover's king attacked; a refused word changes nothing.
#include <cstring>

#include "frontend/frontend.h"
#include "movegen/movegen.h"

namespace {

// Coordinate text is four characters, or five with a promotion letter; anything longer is
// not a move.
constexpr size_t MAX_MOVE_TEXT = 5;

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// The move the text names in s, or 0.
Move match_move(const char* token, size_t length, SearchState& s) {
    if (length < 4 || length > MAX_MOVE_TEXT) return MOVE_NONE;
    const int from = square_from_text(token);
    const int to = square_from_text(token + 2);
    if (from < 0 || to < 0) return MOVE_NONE;
    int promotion = 0;
    if (length > 4) {
        switch (token[4]) {
        case 'q': promotion = QUEEN; break;
        case 'r': promotion = ROOK; break;
        case 'b': promotion = BISHOP; break;
        case 'n': promotion = KNIGHT; break;
        default: break;
        }
        if (promotion && s.side == BLACK) promotion += 6;
    }

    PlyFrame& f = *s.frame;
    f.move_count = 0;
    generate_captures(s);
    generate_quiets(s);
    for (int i = 0; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        if (move_from(m) == from && move_to(m) == to && move_promotion(m) == promotion) return m;
    }
    return MOVE_NONE;
}

}  // namespace

Move play_move_text(const char* text, SearchState& s) {
    const size_t length = std::strlen(text);
    if (length > MAX_MOVE_TEXT) return MOVE_NONE;
    // Upper-case move text is accepted: the letters' places are lowered.
    char token[MAX_MOVE_TEXT + 1];
    std::memcpy(token, text, length + 1);
    for (size_t i = 0; i < length && i <= 4; i += 2) token[i] = lower(token[i]);

    // Parse, match, make, and take back a move that leaves the king attacked.
    Move m = match_move(token, length, s);
    if (m) {
        make_move(s, m);
        if (!king_safe_after_move(s)) {
            unmake_move(s);
            m = MOVE_NONE;
        }
    }
    return m;
}

Move parse_move_text(char* token, SearchState& s) {
    // The refusal message shows the word with its letters' places lowered.
    const size_t length = std::strlen(token);
    for (size_t i = 0; i < length && i <= 4; i += 2) token[i] = lower(token[i]);
    const Move m = play_move_text(token, s);
    if (!m) print_out("Error (unknown command): %s\n", token);
    return m;
}
