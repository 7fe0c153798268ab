// Move generation: pseudo-legal captures and quiet moves, legal check evasions, quiet checking
// moves, the full list, the legal list and the validity test of stored moves. Every generator appends to
// s.frame->moves from s.frame->move_count on, in a fixed order that decides search ties.
#pragma once

#include "position/position.h"

void generate_captures(SearchState& s);
void generate_quiets(SearchState& s);
void generate_evasions(SearchState& s);
void generate_quiet_checks(SearchState& s);
void generate_all(SearchState& s);
// The legal moves: those of generate_all that pass king_safe_after_move, in the same order.
void generate_legal(SearchState& s);
bool is_valid_move(const SearchState& s, Move m);
