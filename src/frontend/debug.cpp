// Placeholder: the real code of this file comes with its own change.
#include "frontend/frontend.h"

void print_history(const SearchState&) {}
void list_moves(SearchState&) {}
int64_t perft(SearchState&, int) { return 0; }
