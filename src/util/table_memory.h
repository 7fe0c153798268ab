// Memory of the shared hash tables (the search's and the evaluation's): power-of-two sizes,
// allocation that keeps the old table on failure, clearing, and hit rates. An entry is any
// record of two atomic 64-bit words named check and data.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <type_traits>

#include "platform/platform.h"

inline bool is_power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

// Largest power of two not above n (n >= 1): a size command never takes more memory than
// the user asked for.
inline uint32_t floor_power_of_two(uint32_t n) {
    uint32_t p = 1;
    while (p <= n / 2) p <<= 1;
    return p;
}

template <typename Entry>
void clear_entries(Entry* table, uint64_t count) {
    if (!table) return;
    for (uint64_t i = 0; i < count; ++i) {
        table[i].check.store(0, std::memory_order_relaxed);
        table[i].data.store(0, std::memory_order_relaxed);
    }
}

// A table of `count` entries, all zero, in table memory (platform_alloc_table); nullptr when
// the memory cannot be had. Entries need no destructor, so free_table only releases the memory.
template <typename Entry>
Entry* alloc_table(uint32_t count) {
    static_assert(std::is_trivially_destructible_v<Entry>);
    void* memory = platform_alloc_table(sizeof(Entry) * std::size_t(count));
    if (!memory) return nullptr;
    Entry* table = static_cast<Entry*>(memory);
    for (uint32_t i = 0; i < count; ++i) new (&table[i]) Entry();   // value-initialised: zero
    return table;
}
inline void free_table(void* table) { platform_free_table(table); }

// Replaces a table of `entries` entries (a power of two); the old one stays when the new one
// cannot be had.
template <typename Entry>
bool replace_table(Entry*& table, uint32_t& mask, uint32_t entries) {
    if (!is_power_of_two(entries)) return false;
    Entry* fresh = alloc_table<Entry>(entries);
    if (!fresh) return false;
    free_table(table);
    table = fresh;
    mask = entries - 1;
    return true;
}

// 100 * hits / (probes + 1); a 64-bit product, since 100 * hits overflows 32 bits in one long
// think.
inline unsigned hit_rate(uint32_t hits, uint32_t probes) {
    return unsigned(100 * uint64_t(hits) / (uint64_t(probes) + 1));
}
