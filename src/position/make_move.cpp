// Placeholder: the real code of this file comes with its own change.
#include "position/position.h"

void make_move(SearchState&, Move) {}
void unmake_move(SearchState&) {}
void make_null_move(SearchState&) {}
void unmake_null_move(SearchState&) {}
