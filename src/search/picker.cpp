// Placeholder: the real code of this file comes with its own change.
#include "search/search.h"

std::atomic<uint32_t> history_score[2][4096];
Move next_move(SearchState&) { return 0; }
void pick_best(PlyFrame&, int, int) {}
int passed_pawn_push(const SearchState&, Move) { return 0; }
void update_history(SearchState&, Move, int) {}
void clear_history() {}
