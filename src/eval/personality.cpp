// Placeholder: the real code of this file comes with its own change.
#include "eval/eval.h"

Personality personalities[3];
bool load_personality(const char*, Personality&) { return true; }
