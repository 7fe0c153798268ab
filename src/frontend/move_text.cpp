// Placeholder: the real code of this file comes with its own change.
#include "frontend/frontend.h"

void move_to_string(Move, char* text) { text[0] = '\0'; }
void square_to_string(int, char* text) { text[0] = '\0'; }
void print_move_fields(Move) {}
