// Placeholder: the real code of this file comes with its own change.
#include "search/search.h"

GameClock game_clock;
int search_depth = 1;
int64_t search_start_time = 0;
int root_score = 0;
int previous_root_score = 0;
int root_trouble = 0;
int new_position = 0;
int last_book_ply = 0;
int root_bitbase = 0;
int probe_depth = 0;
std::atomic<int> abort_search{0};
int poll_interval = 5000;
Move think(SearchState&) { return 0; }
void allocate_time(GameClock&, int, int) {}
