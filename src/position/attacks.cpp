// Placeholder: the real code of this file comes with its own change.
#include "position/position.h"

bool square_attacked(const SearchState&, int, int) { return false; }
bool path_blocked(const SearchState&, int, int) { return true; }
int pin_step(const SearchState&, int, int) { return 0; }
bool exposes_own_king(const SearchState&, Move) { return false; }
