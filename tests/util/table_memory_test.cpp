// Table memory: the shared tables start all zero, on a huge-page boundary once they are that
// large (where the huge-page advice can take effect), and a failed size change keeps the table.
#include <gtest/gtest.h>

#include <cstdint>

#include "util/table_memory.h"

namespace {

struct Entry {
    std::atomic<uint64_t> check;
    std::atomic<uint64_t> data;
};

constexpr uint32_t HUGE_PAGE_ENTRIES = (2u << 20) / sizeof(Entry);

}  // namespace

TEST(TableMemory, ZeroAndAligned) {
    for (const uint32_t count : {uint32_t(4), HUGE_PAGE_ENTRIES, 4 * HUGE_PAGE_ENTRIES}) {
        Entry* t = alloc_table<Entry>(count);
        ASSERT_NE(t, nullptr);
        const auto address = reinterpret_cast<std::uintptr_t>(t);
        EXPECT_EQ(address % 64, 0u) << count;
        if (count >= HUGE_PAGE_ENTRIES) {
            EXPECT_EQ(address % (2u << 20), 0u) << count;
        }
        bool zero = true;
        for (uint32_t i = 0; i < count; ++i) zero &= t[i].check.load() == 0 && t[i].data.load() == 0;
        EXPECT_TRUE(zero) << count;
        free_table(t);
    }
}

TEST(TableMemory, ReplaceKeepsTheOldTableOnABadSize) {
    Entry* table = nullptr;
    uint32_t mask = 0;
    ASSERT_TRUE(replace_table(table, mask, 1024));
    EXPECT_EQ(mask, 1023u);
    table[5].data.store(7);
    EXPECT_FALSE(replace_table(table, mask, 1000));   // no power of two
    EXPECT_EQ(mask, 1023u);
    EXPECT_EQ(table[5].data.load(), 7u);
    ASSERT_TRUE(replace_table(table, mask, 2048));
    EXPECT_EQ(table[5].data.load(), 0u);
    free_table(table);
}
