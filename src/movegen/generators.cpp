// Placeholder: the real code of this file comes with its own change.
#include "movegen/movegen.h"

void generate_captures(SearchState&) {}
void generate_quiets(SearchState&) {}
void generate_evasions(SearchState&) {}
void generate_quiet_checks(SearchState&) {}
void generate_all(SearchState&) {}
bool is_valid_move(const SearchState&, Move) { return false; }
