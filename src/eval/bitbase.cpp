// Placeholder: the real code of this file comes with its own change.
#include "eval/eval.h"

char egbb_path[EGBB_PATH_SIZE] = "./egbb/";
int egbb_cache_size = 4;
int egbb_load_type = 1;
std::atomic<int> egbb_loaded{0};
std::atomic<int> bitbases_ready{1};
bool set_egbb_path(const char*) { return true; }
bool egbb_library_name(const char*, char* out, int) { out[0] = '\0'; return true; }
void load_bitbases() {}
void start_bitbase_loader() {}
bool probe_position(const SearchState&, int& score) { score = EGBB_NOT_FOUND; return false; }
bool probe_bitbases(SearchState&) { return false; }
