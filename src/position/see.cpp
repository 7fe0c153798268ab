// Placeholder: the real code of this file comes with its own change.
#include "position/position.h"

int see(const SearchState&, Move) { return 0; }
