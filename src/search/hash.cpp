// Placeholder: the real code of this file comes with its own change.
#include "search/search.h"
#include "eval/eval.h"

int hash_age = 0;
EvalHashEntry* eval_table = nullptr;
uint32_t eval_mask = 0;
std::atomic<uint32_t> eval_probes{0}, eval_hits{0};
PawnHashEntry* pawn_table = nullptr;
uint32_t pawn_mask = 0;
std::atomic<uint32_t> pawn_probes{0}, pawn_hits{0};
int hash_probe(int, uint64_t, int, int, int, int, int&, Move&, int&) { return 0; }
void hash_store(int, uint64_t, int, int, int, int, Move, int) {}
bool hash_alloc_main(uint32_t) { return true; }
bool hash_alloc_pawn(uint32_t) { return true; }
bool hash_alloc_eval(uint32_t) { return true; }
void hash_clear_all() {}
void hash_set_defaults() {}
void hash_reset_counters() {}
void hash_command_ht(int) {}
void hash_command_pht(int) {}
void hash_command_eht(int) {}
unsigned hash_hit_rate_main() { return 0; }
unsigned hash_hit_rate_pawn() { return 0; }
unsigned hash_hit_rate_eval() { return 0; }
