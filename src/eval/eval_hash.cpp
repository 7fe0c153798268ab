// The evaluation's two hash tables (full evaluations and pawn structures): their memory, the
// pht and eht size commands, and their counters. The evaluation probes and stores them itself
// (evaluate.cpp, pawns.cpp); see EvalHashEntry for why threads share them without a lock.
#include <cstdint>

#include "eval/eval.h"
#include "util/output.h"
#include "util/table_memory.h"

EvalHashEntry* eval_table = nullptr;
uint32_t eval_mask = 0;
StatCounter eval_probes, eval_hits;
PawnHashEntry* pawn_table = nullptr;
uint32_t pawn_mask = 0;
StatCounter pawn_probes, pawn_hits;

namespace {

constexpr uint32_t DEFAULT_EVAL_ENTRIES = 256;   // until the settings choose
constexpr uint32_t DEFAULT_PAWN_ENTRIES = 256;
constexpr int MAX_TABLE_MEGABYTES = 2048;

// pht and eht: one table of 16-byte entries.
void table_command(const char* name, int megabytes, bool (*alloc)(uint32_t)) {
    if (megabytes < 1 || megabytes > MAX_TABLE_MEGABYTES) {
        print_out("%s: size must be 1 to %d MB; table unchanged\n", name, MAX_TABLE_MEGABYTES);
        return;
    }
    const uint32_t bytes = floor_power_of_two(uint32_t(megabytes) << 20);
    constexpr uint32_t entry_size = 16;
    const uint32_t entries = bytes / entry_size;
    if (!alloc(entries)) {
        print_out("%s: cannot allocate %d MB; table unchanged\n", name, megabytes);
        return;
    }
    print_out("%s %d X %d = %dMB\n", name, int(entries), int(entry_size),
              int((uint64_t(entries) * entry_size) >> 20));
}

}  // namespace

bool hash_alloc_pawn(uint32_t entries) { return replace_table(pawn_table, pawn_mask, entries); }

bool hash_alloc_eval(uint32_t entries) { return replace_table(eval_table, eval_mask, entries); }

void eval_hash_set_defaults() {
    hash_alloc_eval(DEFAULT_EVAL_ENTRIES);
    hash_alloc_pawn(DEFAULT_PAWN_ENTRIES);
}

void eval_hash_clear() {
    clear_entries(pawn_table, uint64_t(pawn_mask) + 1);
    clear_entries(eval_table, uint64_t(eval_mask) + 1);
}

void eval_hash_reset_counters() {
    pawn_probes.store(0);
    pawn_hits.store(0);
    eval_probes.store(0);
    eval_hits.store(0);
}

void hash_command_pht(int megabytes) { table_command("pht", megabytes, hash_alloc_pawn); }

void hash_command_eht(int megabytes) { table_command("eht", megabytes, hash_alloc_eval); }

unsigned hash_hit_rate_pawn() {
    return hit_rate(pawn_hits.load(),
                    pawn_probes.load());
}

unsigned hash_hit_rate_eval() {
    return hit_rate(eval_hits.load(),
                    eval_probes.load());
}
