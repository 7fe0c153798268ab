// Moves in standard algebraic notation (Nf3, exd5, O-O, e8=Q, Rad1, N1c3, ...), read against
// the legal moves of a position as the engine generates them, so that a book built from the
// moves has the engine's own keys.
#pragma once

#include "position/position.h"

enum SanStatus {
    SAN_OK,
    SAN_UNREADABLE,   // not a move in any notation we read
    SAN_ILLEGAL,      // readable, but no legal move fits
    SAN_AMBIGUOUS,    // more than one legal move fits
};

// The legal move of s that `text` names, or 0 (status says why). Check and mate marks and
// annotation suffixes (!, ?, !?) are allowed; castling may be written with O or 0; a
// promotion with or without "=" (a pawn reaching the last rank without a piece letter is
// taken as a queen promotion). s is unchanged afterwards; its current frame's move list is
// overwritten.
Move parse_san(SearchState& s, const char* text, SanStatus& status);
