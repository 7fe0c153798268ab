// The transposition table of the search: probe, store, memory and the ht command; the calls
// that reach all three tables (this one and the evaluation's two) at once.
//
// All search threads share the tables without a lock. Every entry is two 64-bit atomic words,
// the first holding the key xor the second, so a slot whose two words come from different
// stores (another thread wrote between our two loads) fails the key test and is simply not
// found. Relaxed ordering is enough: a matching pair is self-consistent, and the search checks
// a hash move for validity before it plays it.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>

#include "eval/eval.h"
#include "platform/platform.h"
#include "search/search.h"
#include "util/output.h"
#include "util/table_memory.h"

namespace {

constexpr uint32_t DEFAULT_BUCKETS = 256;        // per side table, until the settings choose
constexpr int MAX_HT_MEGABYTES = 2047;            // both side tables together
constexpr int NULL_UNLIKELY_MARGIN = 4;           // plies an upper bound may be too shallow

// One transposition entry, 16 bytes.
//   data bits  0-31 move, 32-47 score (signed), 48-55 depth (whole plies),
//              56-57 bound - HASH_EXACT, 58 mate threat, 59-63 age
//   check    = key ^ data
struct HashEntry {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
};

// Two slots: slot 0 keeps the deepest or newest result, slot 1 what slot 0 refused or lost.
struct alignas(32) HashBucket {
    HashEntry slot[2];
};
static_assert(sizeof(HashEntry) == 16 && sizeof(HashBucket) == 32, "16-byte entries");

HashBucket* hash_table[2] = {nullptr, nullptr};   // indexed by the side to move
uint32_t hash_mask = 0;
StatCounter hash_probes, hash_hits;

inline uint64_t pack_data(Move move, int score, int depth, int flags) {
    return uint64_t(move) | uint64_t(uint16_t(score)) << 32 | uint64_t(uint8_t(depth)) << 48 |
           uint64_t(uint8_t(flags)) << 56;
}
inline Move data_move(uint64_t d) { return Move(d & 0xFFFFFFFFu); }
inline int data_score(uint64_t d) { return int16_t(uint16_t(d >> 32)); }
inline int data_depth(uint64_t d) { return int((d >> 48) & 0xFF); }
inline HashBound data_bound(uint64_t d) { return HashBound(int((d >> 56) & 3) + HASH_EXACT); }
inline int data_mate_threat(uint64_t d) { return int((d >> 58) & 1); }
inline int data_age(uint64_t d) { return int((d >> 59) & 31); }

void clear_buckets(HashBucket* table, uint64_t count) {
    if (!table) return;
    for (uint64_t i = 0; i < count; ++i) clear_entries(table[i].slot, 2);
}

}  // namespace

int hash_age = 0;

ProbeOutcome hash_probe(int side, uint64_t key, int depth, int ply, int alpha, int beta,
                        int& score, Move& move, int& mate_threat, HashBound& cutoff) {
    hash_probes.increment();
    cutoff = HASH_NONE;
    HashBucket& bucket = hash_table[side][uint32_t(key) & hash_mask];
    bool found = false;
    bool null_unlikely = false;

    for (HashEntry& e : bucket.slot) {
        const uint64_t data = e.data.load(std::memory_order_relaxed);
        const uint64_t check = e.check.load(std::memory_order_relaxed);
        if ((check ^ data) != key) continue;

        // 1. Mate-like scores are kept relative to the stored node: make them relative to
        //    the root again.
        int value = data_score(data);
        if (value > MATE_LIKE) value -= MATE_STEP * ply + MATE_STEP;
        else if (value < -MATE_LIKE) value += MATE_STEP * ply + MATE_STEP;

        // 2. Outputs; a matching slot 1 overwrites those of slot 0.
        score = value;
        move = data_move(data);
        mate_threat |= data_mate_threat(data);

        // 3. Cutoffs.
        const int stored_depth = data_depth(data);
        const HashBound bound = data_bound(data);
        if (stored_depth >= depth) {
            if (bound == HASH_EXACT ||
                (bound == HASH_LOWER && value >= beta) ||
                (bound == HASH_UPPER && value <= alpha)) {
                hash_hits.increment();
                cutoff = bound;
                return PROBE_FOUND;
            }
        }

        // 4. A nearly deep enough fail-low says a null move will hardly fail high here.
        if (stored_depth >= depth - NULL_UNLIKELY_MARGIN && bound == HASH_UPPER && value < beta)
            null_unlikely = true;
        found = true;
    }

    if (!found) return PROBE_MISS;
    hash_hits.increment();
    return null_unlikely ? PROBE_NO_NULL : PROBE_FOUND;
}

void hash_prefetch(int side, uint64_t key) {
    __builtin_prefetch(&hash_table[side][uint32_t(key) & hash_mask]);
}

void hash_store(int side, uint64_t key, int depth, int ply, HashBound bound, int score, Move move,
                int mate_threat) {
    assert(bound == HASH_EXACT || bound == HASH_UPPER || bound == HASH_LOWER);
    // 1. Mate-like scores become distances from this node.
    if (score > MATE_LIKE) score += MATE_STEP * ply + MATE_STEP;
    else if (score < -MATE_LIKE) score -= MATE_STEP * ply + MATE_STEP;

    HashBucket& bucket = hash_table[side][uint32_t(key) & hash_mask];
    HashEntry& first = bucket.slot[0];
    HashEntry& second = bucket.slot[1];
    const int flags = (bound - HASH_EXACT) | (mate_threat << 2) | (hash_age << 3);
    const uint64_t data = pack_data(move, score, depth, flags);

    // 2. Slot 0 takes the entry when it is at least as deep or slot 0 is from an older think;
    //    its old content moves down unless slot 1 is deeper. Otherwise slot 1 takes it.
    const uint64_t first_data = first.data.load(std::memory_order_relaxed);
    HashEntry* target = &second;
    if (depth >= data_depth(first_data) || data_age(first_data) != hash_age) {
        const uint64_t second_data = second.data.load(std::memory_order_relaxed);
        if (data_depth(first_data) >= data_depth(second_data)) {
            const uint64_t first_check = first.check.load(std::memory_order_relaxed);
            second.check.store(first_check, std::memory_order_relaxed);
            second.data.store(first_data, std::memory_order_relaxed);
        }
        target = &first;
    }
    target->check.store(key ^ data, std::memory_order_relaxed);
    target->data.store(data, std::memory_order_relaxed);
}

bool hash_alloc_main(uint32_t buckets) {
    if (!is_power_of_two(buckets)) return false;
    HashBucket* fresh[2];
    fresh[0] = alloc_table<HashBucket>(buckets);
    fresh[1] = fresh[0] ? alloc_table<HashBucket>(buckets) : nullptr;
    if (!fresh[1]) {
        free_table(fresh[0]);
        return false;
    }
    for (int side = 0; side < 2; ++side) {
        free_table(hash_table[side]);
        hash_table[side] = fresh[side];
    }
    hash_mask = buckets - 1;
    return true;
}

void hash_clear_all() {
    for (HashBucket* table : hash_table) clear_buckets(table, uint64_t(hash_mask) + 1);
    eval_hash_clear();
}

void hash_set_defaults() {
    hash_alloc_main(DEFAULT_BUCKETS);
    eval_hash_set_defaults();
}

TableSizes hash_sizes() { return {hash_mask + 1, pawn_mask + 1, eval_mask + 1}; }

bool hash_set_sizes(const TableSizes& sizes) {
    const bool main_ok = hash_alloc_main(sizes.main_buckets);
    const bool pawn_ok = hash_alloc_pawn(sizes.pawn_entries);
    const bool eval_ok = hash_alloc_eval(sizes.eval_entries);
    return main_ok && pawn_ok && eval_ok;
}

void hash_reset_counters() {
    hash_probes.store(0);
    hash_hits.store(0);
    eval_hash_reset_counters();
}

bool hash_resize(int megabytes) {
    if (megabytes < 1 || megabytes > MAX_HT_MEGABYTES) return false;
    // Half of the memory for each side table, rounded down to a power of two.
    const uint32_t side_bytes = floor_power_of_two(uint32_t(megabytes) * (1u << 20) / 2);
    return hash_alloc_main(side_bytes / sizeof(HashBucket));
}

void hash_command_ht(int megabytes) {
    if (megabytes < 1 || megabytes > MAX_HT_MEGABYTES) {
        print_out("ht: size must be 1 to %d MB; table unchanged\n", MAX_HT_MEGABYTES);
        return;
    }
    if (!hash_resize(megabytes)) {
        print_out("ht: cannot allocate %d MB; table unchanged\n", megabytes);
        return;
    }
    const uint32_t buckets = hash_mask + 1;
    print_out("ht %d X %d = %dMB\n", int(2 * buckets), int(sizeof(HashBucket)),
              hash_megabytes());
}

int hash_megabytes() {
    return int((2 * (uint64_t(hash_mask) + 1) * sizeof(HashBucket)) >> 20);
}

int hash_max_megabytes() { return MAX_HT_MEGABYTES; }

int hash_full_permille() {
    // The first thousand slots of the White table stand for the whole.
    constexpr uint64_t SAMPLE_SLOTS = 1000;
    const uint64_t slots = std::min<uint64_t>(SAMPLE_SLOTS, 2 * (uint64_t(hash_mask) + 1));
    if (!hash_table[WHITE] || slots == 0) return 0;
    uint64_t used = 0;
    for (uint64_t i = 0; i < slots; ++i) {
        const HashEntry& e = hash_table[WHITE][i / 2].slot[i % 2];
        const uint64_t data = e.data.load(std::memory_order_relaxed);
        if (data != 0 && data_age(data) == hash_age) ++used;
    }
    return int(used * 1000 / slots);
}

unsigned hash_hit_rate_main() {
    return hit_rate(hash_hits.load(),
                    hash_probes.load());
}
