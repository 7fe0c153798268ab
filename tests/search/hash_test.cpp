// Transposition table: probe outcomes and cutoffs, mate-score travel, replacement by depth and
// age, the size commands and their lines, and concurrent use without a lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "eval/eval.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t BUCKETS = 256;   // the start-up size: the mask is 255

// Keys that share the bucket of `base` (their low bits agree) but differ in the high word.
uint64_t same_bucket(uint64_t base, int n) { return base + (uint64_t(n) << 40); }

class HashTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        ASSERT_TRUE(hash_alloc_main(BUCKETS));
        hash_clear_all();
        hash_age = 0;
    }
    void TearDown() override { hash_set_defaults(); }
};

struct ProbeResult {
    ProbeOutcome outcome;
    HashBound cutoff;
    int score;
    Move move;
    int mate_threat;
};

ProbeResult probe(int side, uint64_t key, int depth, int ply, int alpha, int beta) {
    ProbeResult r{PROBE_MISS, HASH_NONE, -12345, 0xDEADu, 0};
    r.outcome = hash_probe(side, key, depth, ply, alpha, beta, r.score, r.move, r.mate_threat,
                           r.cutoff);
    return r;
}

std::string captured(void (*command)(int), int megabytes) {
    testing::internal::CaptureStdout();
    command(megabytes);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

TEST_F(HashTest, MateScoresTravelAsDistanceFromTheStoredNode) {
    const uint64_t key = 0x1234567890ABCDEFull;
    // Found at ply 1 as "mate in 2 plies from the root" (19920): stored as 20000 ...
    hash_store(WHITE, key, 6, 1, HASH_EXACT, 19920, 0x111, 0);
    // ... which reads as 19960 at ply 0 (20000 - 40) and as 19840 at ply 3 (20000 - 160).
    EXPECT_EQ(probe(WHITE, key, 0, 0, -30000, 30000).score, 19960);
    EXPECT_EQ(probe(WHITE, key, 0, 1, -30000, 30000).score, 19920);
    EXPECT_EQ(probe(WHITE, key, 0, 3, -30000, 30000).score, 19840);

    hash_store(BLACK, key, 6, 1, HASH_EXACT, -19920, 0x222, 0);
    EXPECT_EQ(probe(BLACK, key, 0, 3, -30000, 30000).score, -19840);

    // Scores up to 3000 in size are not mate-like and stay as they are at every ply.
    for (int score : {3000, -3000, 0, 2999}) {
        hash_store(WHITE, key + 1, 6, 1, HASH_EXACT, score, 0, 0);
        EXPECT_EQ(probe(WHITE, key + 1, 0, 7, -30000, 30000).score, score) << score;
    }
    // Just beyond: 3001 at ply 2 is stored as 3121 and read back at ply 0 as 3081.
    hash_store(WHITE, key + 2, 6, 2, HASH_EXACT, 3001, 0, 0);
    EXPECT_EQ(probe(WHITE, key + 2, 0, 0, -30000, 30000).score, 3081);
}

TEST_F(HashTest, ProbeCodesFollowTheBoundAndTheDepth) {
    struct Case {
        const char* what;
        HashBound bound;
        int stored_depth, score;
        int depth, alpha, beta;
        HashBound cutoff;
        ProbeOutcome outcome;
    };
    const Case cases[] = {
        {"exact, deep enough", HASH_EXACT, 5, 10, 5, -50, 50, HASH_EXACT, PROBE_FOUND},
        {"exact, too shallow", HASH_EXACT, 4, 10, 5, -50, 50, HASH_NONE, PROBE_FOUND},
        {"lower bound at beta", HASH_LOWER, 5, 50, 5, -50, 50, HASH_LOWER, PROBE_FOUND},
        {"lower bound below beta", HASH_LOWER, 5, 49, 5, -50, 50, HASH_NONE, PROBE_FOUND},
        {"lower bound above beta, too shallow", HASH_LOWER, 4, 80, 5, -50, 50, HASH_NONE,
         PROBE_FOUND},
        {"upper bound at alpha", HASH_UPPER, 5, -50, 5, -50, 50, HASH_UPPER, PROBE_FOUND},
        {"upper bound inside the window", HASH_UPPER, 5, 0, 5, -50, 50, HASH_NONE, PROBE_NO_NULL},
        {"upper bound four plies short", HASH_UPPER, 1, -80, 5, -50, 50, HASH_NONE,
         PROBE_NO_NULL},
        {"upper bound five plies short", HASH_UPPER, 0, -80, 5, -50, 50, HASH_NONE, PROBE_FOUND},
        {"shallow upper bound at beta", HASH_UPPER, 3, 50, 5, -50, 50, HASH_NONE, PROBE_FOUND},
        {"deep upper bound above beta", HASH_UPPER, 6, 60, 5, -50, 50, HASH_NONE, PROBE_FOUND},
        {"ponder look-up at depth 0 may cut", HASH_LOWER, 0, 0, 0, -30000, -100, HASH_LOWER,
         PROBE_FOUND},
    };
    uint64_t key = 0x0F00'0000'0000'0001ull;
    for (const Case& c : cases) {
        ++key;
        hash_store(WHITE, key, c.stored_depth, 0, c.bound, c.score, 0x4321, 0);
        const ProbeResult r = probe(WHITE, key, c.depth, 0, c.alpha, c.beta);
        EXPECT_EQ(r.cutoff, c.cutoff) << c.what;
        EXPECT_EQ(r.outcome, c.outcome) << c.what;
        EXPECT_EQ(r.score, c.score) << c.what;
        EXPECT_EQ(r.move, 0x4321u) << c.what;
    }
    // Nothing stored: a miss leaves the outputs alone.
    const ProbeResult miss = probe(WHITE, 0xABCDEFull, 0, 0, -30000, 30000);
    EXPECT_EQ(miss.outcome, PROBE_MISS);
    EXPECT_EQ(miss.score, -12345);
    EXPECT_EQ(miss.move, 0xDEADu);
    // The side to move chooses the table: the same key for the other side is not there.
    EXPECT_EQ(probe(BLACK, key, 0, 0, -30000, 30000).outcome, PROBE_MISS);
}

TEST_F(HashTest, MateThreatIsOredIntoTheCallersFlag) {
    const uint64_t key = 77;
    hash_store(WHITE, key, 3, 0, HASH_LOWER, 0, 0, 1);
    ProbeResult r = probe(WHITE, key, 9, 0, -50, 50);
    EXPECT_EQ(r.mate_threat, 1);
    hash_store(WHITE, key + 1, 3, 0, HASH_LOWER, 0, 0, 0);
    int score = 0, threat = 1;
    Move move = 0;
    HashBound cutoff = HASH_NONE;
    hash_probe(WHITE, key + 1, 9, 0, -50, 50, score, move, threat, cutoff);
    EXPECT_EQ(threat, 1) << "a clear bit in the entry does not clear the caller's flag";
    threat = 0;
    hash_probe(WHITE, key + 1, 9, 0, -50, 50, score, move, threat, cutoff);
    EXPECT_EQ(threat, 0);
}

TEST_F(HashTest, SameKeyTwiceKeepsTheDeeperInSlotZeroAndReportsSlotOne) {
    const uint64_t key = 0x5555'0000'0000'0042ull;
    hash_store(WHITE, key, 8, 0, HASH_EXACT, 100, 0xA, 0);   // slot 0
    hash_store(WHITE, key, 5, 0, HASH_EXACT, 200, 0xB, 0);   // shallower, same age: slot 1
    // Too shallow for both: the outputs are slot 1's.
    ProbeResult r = probe(WHITE, key, 9, 0, -30000, 30000);
    EXPECT_EQ(r.outcome, PROBE_FOUND);
    EXPECT_EQ(r.cutoff, HASH_NONE);
    EXPECT_EQ(r.move, 0xBu);
    EXPECT_EQ(r.score, 200);
    // Deep enough for slot 0: it cuts before slot 1 is looked at.
    r = probe(WHITE, key, 8, 0, -30000, 30000);
    EXPECT_EQ(r.cutoff, HASH_EXACT);
    EXPECT_EQ(r.move, 0xAu);
    EXPECT_EQ(r.score, 100);
}

TEST_F(HashTest, ReplacementByDepthAndAge) {
    // Each step stores one key into the same bucket; afterwards exactly the listed keys are
    // present. Worked out from the rule: slot 0 takes an entry at least as deep as it or when
    // it is from another think; its old content moves to slot 1 unless slot 1 is deeper.
    struct Step {
        int key_index, depth, age;
        std::vector<int> present;
    };
    const Step steps[] = {
        {1, 9, 0, {1}},         // empty bucket: slot 0 = K1/9
        {2, 3, 0, {1, 2}},      // shallower: slot 1 = K2/3
        {3, 9, 0, {1, 3}},      // as deep: slot 0 = K3/9, K1 pushed down over K2
        {4, 1, 1, {3, 4}},      // new think: slot 0 = K4/1 although shallow, K3 pushed down
        {5, 2, 1, {3, 5}},      // deeper than K4, but slot 1 (K3/9) is deeper: K4 is lost
        {6, 1, 1, {5, 6}},      // shallower than K5, same think: slot 1 = K6, K3 lost
        {7, 0, 2, {5, 7}},      // older slot 0 (age 1): slot 0 = K7/0, K5/2 over K6/1
    };
    const uint64_t base = 0x0000'0000'0000'00C3ull;
    for (const Step& st : steps) {
        hash_age = st.age;
        hash_store(BLACK, same_bucket(base, st.key_index), st.depth, 0, HASH_EXACT,
                   st.key_index, Move(st.key_index), 0);
        for (int k = 1; k <= 7; ++k) {
            const bool expected =
                std::find(st.present.begin(), st.present.end(), k) != st.present.end();
            const ProbeResult r = probe(BLACK, same_bucket(base, k), 0, 0, -30000, 30000);
            EXPECT_EQ(r.outcome != PROBE_MISS, expected)
                << "after storing K" << st.key_index << ", key K" << k;
            if (expected) {
                EXPECT_EQ(r.move, Move(k));
            }
        }
    }
}

TEST_F(HashTest, ClearEmptiesAllTablesAndKeepsTheirSizes) {
    hash_store(WHITE, 99, 4, 0, HASH_EXACT, 1, 1, 0);
    hash_store(BLACK, 99, 4, 0, HASH_EXACT, 1, 1, 0);
    pawn_table[5].check.store(123);
    eval_table[7].data.store(456);
    const uint32_t pawn_mask_before = pawn_mask, eval_mask_before = eval_mask;
    hash_clear_all();
    EXPECT_EQ(probe(WHITE, 99, 0, 0, -30000, 30000).outcome, PROBE_MISS);
    EXPECT_EQ(probe(BLACK, 99, 0, 0, -30000, 30000).outcome, PROBE_MISS);
    EXPECT_EQ(pawn_table[5].check.load(), 0u);
    EXPECT_EQ(eval_table[7].data.load(), 0u);
    EXPECT_EQ(pawn_mask, pawn_mask_before);
    EXPECT_EQ(eval_mask, eval_mask_before);
}

TEST_F(HashTest, SizeCommandsPrintTheirLines) {
    struct Case {
        void (*command)(int);
        int megabytes;
        const char* line;
    };
    const Case cases[] = {
        {hash_command_ht, 1, "ht 32768 X 32 = 1MB\n"},
        {hash_command_ht, 64, "ht 2097152 X 32 = 64MB\n"},
        {hash_command_ht, 3, "ht 65536 X 32 = 2MB\n"},   // 1.5 MB per side, rounded down
        {hash_command_ht, 100, "ht 2097152 X 32 = 64MB\n"},   // never more than asked
        {hash_command_pht, 8, "pht 524288 X 16 = 8MB\n"},
        {hash_command_pht, 3, "pht 131072 X 16 = 2MB\n"},
        {hash_command_eht, 1, "eht 65536 X 16 = 1MB\n"},
        {hash_command_eht, 5, "eht 262144 X 16 = 4MB\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(captured(c.command, c.megabytes), c.line);
    }
    EXPECT_EQ(pawn_mask, 131071u);
    EXPECT_EQ(eval_mask, 262143u);
}

TEST_F(HashTest, OneMegabyteTableHas16384BucketsPerSide) {
    EXPECT_EQ(captured(hash_command_ht, 1), "ht 32768 X 32 = 1MB\n");
    // Keys 2^14 apart share a bucket: the third of them pushes the first one out ...
    const uint64_t k = 0x3A5;
    for (int n = 0; n < 3; ++n)
        hash_store(WHITE, k + (uint64_t(n) << 14), 2, 0, HASH_EXACT, 0, 1, 0);
    EXPECT_EQ(probe(WHITE, k, 0, 0, -30000, 30000).outcome, PROBE_MISS);
    // ... while keys 2^13 apart use different buckets and all stay.
    const uint64_t j = 0x1007;
    for (int n = 0; n < 3; ++n)
        hash_store(WHITE, j + (uint64_t(n) << 13), 2, 0, HASH_EXACT, 0, 1, 0);
    for (int n = 0; n < 3; ++n) {
        EXPECT_NE(probe(WHITE, j + (uint64_t(n) << 13), 0, 0, -30000, 30000).outcome, PROBE_MISS);
    }
}

TEST_F(HashTest, SizesOutsideTheRangeAreRefusedAndTheTableKept) {
    hash_store(WHITE, 4242, 3, 0, HASH_EXACT, 17, 9, 0);
    pawn_table[1].data.store(5);
    eval_table[2].data.store(6);
    const uint32_t pawn_mask_before = pawn_mask, eval_mask_before = eval_mask;
    struct Case {
        void (*command)(int);
        int megabytes;
        const char* message;
    };
    const Case cases[] = {
        {hash_command_ht, 0, "ht: size must be 1 to 2047 MB; table unchanged\n"},
        {hash_command_ht, -4, "ht: size must be 1 to 2047 MB; table unchanged\n"},
        {hash_command_ht, 2048, "ht: size must be 1 to 2047 MB; table unchanged\n"},
        {hash_command_pht, 0, "pht: size must be 1 to 2048 MB; table unchanged\n"},
        {hash_command_pht, 2049, "pht: size must be 1 to 2048 MB; table unchanged\n"},
        {hash_command_eht, -1, "eht: size must be 1 to 2048 MB; table unchanged\n"},
        {hash_command_eht, 1 << 30, "eht: size must be 1 to 2048 MB; table unchanged\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(captured(c.command, c.megabytes), c.message);
    EXPECT_EQ(probe(WHITE, 4242, 3, 0, -30000, 30000).cutoff, HASH_EXACT);
    EXPECT_EQ(pawn_table[1].data.load(), 5u);
    EXPECT_EQ(eval_table[2].data.load(), 6u);
    EXPECT_EQ(pawn_mask, pawn_mask_before);
    EXPECT_EQ(eval_mask, eval_mask_before);

    // Counts that are no power of two are refused by the allocators themselves.
    EXPECT_FALSE(hash_alloc_main(0));
    EXPECT_FALSE(hash_alloc_main(3));
    EXPECT_FALSE(hash_alloc_pawn(0));
    EXPECT_FALSE(hash_alloc_eval(1000));
    EXPECT_EQ(probe(WHITE, 4242, 3, 0, -30000, 30000).cutoff, HASH_EXACT);
    EXPECT_EQ(pawn_mask, pawn_mask_before);
}

TEST_F(HashTest, DefaultsAre256OfEach) {
    hash_set_defaults();
    EXPECT_EQ(pawn_mask, 255u);
    EXPECT_EQ(eval_mask, 255u);
    // 256 buckets per side: keys 256 apart share a bucket, so a third one evicts the first.
    for (int n = 0; n < 3; ++n) hash_store(WHITE, 5 + 256 * uint64_t(n), 1, 0, HASH_EXACT, 0, 1, 0);
    EXPECT_EQ(probe(WHITE, 5, 0, 0, -30000, 30000).outcome, PROBE_MISS);
}

TEST_F(HashTest, HitRateCountsFoundEntries) {
    hash_store(WHITE, 10, 1, 0, HASH_EXACT, 0, 1, 0);
    hash_reset_counters();
    probe(WHITE, 10, 0, 0, -30000, 30000);   // hit (cut)
    probe(WHITE, 10, 5, 0, -30000, 30000);   // hit (no cut)
    probe(WHITE, 11, 0, 0, -30000, 30000);   // miss
    // 100 * 2 / (3 + 1)
    EXPECT_EQ(hash_hit_rate_main(), 50u);
    pawn_probes.store(99);
    pawn_hits.store(33);
    EXPECT_EQ(hash_hit_rate_pawn(), 33u);
    // A long think: the product must not wrap around.
    eval_probes.store(4000000000u);
    eval_hits.store(3000000000u);
    EXPECT_EQ(hash_hit_rate_eval(), 74u);
    hash_reset_counters();
    EXPECT_EQ(hash_hit_rate_main(), 0u);
    EXPECT_EQ(hash_hit_rate_pawn(), 0u);
    EXPECT_EQ(hash_hit_rate_eval(), 0u);
}

// Several threads store and probe the same small table at once. Every stored entry carries
// values derived from its key, so any entry a probe accepts must agree with the key it was
// found under: a torn entry must never match.
TEST_F(HashTest, ConcurrentStoresAndProbesNeverMixEntries) {
    constexpr int THREADS = 4;
    constexpr int OPERATIONS = 60000;
    constexpr uint64_t KEYS = 4096;   // 16 keys per bucket: constant replacement
    auto key_of = [](uint64_t n) { return (n + 1) * 0x9E3779B97F4A7C15ull; };
    auto move_of = [](uint64_t key) { return Move(key >> 32) | 1u; };
    auto score_of = [](uint64_t key) { return int(key % 4001) - 2000; };
    auto depth_of = [](uint64_t key) { return int((key >> 20) % 40); };

    std::atomic<int> bad{0}, found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            uint64_t x = 0x1234567ull + uint64_t(t) * 7919;
            for (int i = 0; i < OPERATIONS; ++i) {
                x = x * 6364136223846793005ull + 1442695040888963407ull;
                const uint64_t key = key_of((x >> 33) % KEYS);
                const int side = int((x >> 19) & 1);
                if ((x >> 18) & 1) {
                    hash_store(side, key, depth_of(key), 0, HASH_EXACT, score_of(key),
                               move_of(key), int(key & 1));
                } else {
                    int score = 0, threat = 0;
                    Move move = 0;
                    HashBound cutoff = HASH_NONE;
                    const ProbeOutcome outcome = hash_probe(side, key, 0, 0, -30000, 30000,
                                                            score, move, threat, cutoff);
                    if (outcome == PROBE_MISS) continue;
                    found.fetch_add(1, std::memory_order_relaxed);
                    if (cutoff != HASH_EXACT || move != move_of(key) || score != score_of(key) ||
                        threat != int(key & 1)) {
                        bad.fetch_add(1, std::memory_order_relaxed);
                    }
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(found.load(), 0);
}
