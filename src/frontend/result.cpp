// Placeholder: the real code of this file comes with its own change.
#include "frontend/frontend.h"

int check_game_result(SearchState&) { return 0; }
