// Helpers shared by the think driver, the main search and the quiescence search: the score
// scale near mate, depth units and the draw tests of a search node.
#pragma once

#include "search/search.h"

// Depths are counted in eighths of a ply.
constexpr int ONE_PLY = 8;
// A mate one ply nearer the root is worth this much more.
constexpr int MATE_STEP = 40;
// The deepest frame; a node there is scored statically.
constexpr int LAST_PLY = MAX_PLY - 1;

// Score of the side to move when it is checkmated at ply p: 40 p - 19960.
inline int mated_score(int ply) { return MATE_STEP * ply - (MATE_SCORE - MATE_STEP); }

// Depth in whole plies, rounded up (the unit of the transposition table).
inline int whole_plies(int depth) { return depth <= 0 ? 0 : (depth + ONE_PLY - 1) / ONE_PLY; }

// Fifty-move rule: a hundred plies without capture or pawn move, unless the side to move is in
// check at exactly the hundredth (a mate then still counts).
inline bool fifty_move_draw(const SearchState& s) {
    return s.halfmove_clock > 100 || (s.halfmove_clock == 100 && !in_check(s));
}

// Any earlier occurrence of the position with the same side to move since the last capture or
// pawn move counts as a draw. Records before the last set-up are absent.
inline bool repetition_draw(const SearchState& s) {
    int stop = s.history_len - s.halfmove_clock;
    if (stop < s.setup_len) stop = s.setup_len;
    if (stop < 0) stop = 0;
    for (int i = s.history_len - 2; i >= stop; i -= 2) {
        if (s.history[i].key == s.key) return true;
    }
    return false;
}
