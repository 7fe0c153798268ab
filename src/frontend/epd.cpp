// Placeholder: the real code of this file comes with its own change.
#include "frontend/frontend.h"

void command_score() {}
void run_epd_file(const char*, bool) {}
