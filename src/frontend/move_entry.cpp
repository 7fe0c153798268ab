// Placeholder: the real code of this file comes with its own change.
#include "frontend/frontend.h"

Move parse_move_text(char* token, SearchState&) {
    print_out("Error (unknown command): %s\n", token);
    return 0;
}
