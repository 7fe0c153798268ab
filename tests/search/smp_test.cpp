// The parallel search in-process: many short searches with 2, 4 and 8 threads (fixed depth,
// fixed time, interrupted by input, with the thread count changed between them) return legal
// moves, make split points and bad splits, and find the same mates as one thread; helpers
// wait for splits again after every sleep of the pool; the bookkeeping of split points
// (taking waiting helpers out of the idle count, stopping nested workers, taking a finished
// worker off its master) on hand-built splits. Every search runs under a watchdog, so a
// deadlock fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "search/search_internal.h"
#include "search_fixture.h"

using namespace search_test;

namespace {

// Generous: a ThreadSanitizer build is many times slower than a Release one.
constexpr int WATCHDOG_SECONDS = 240;

// Ends the process when a search has not come back in time: a deadlocked search cannot be
// interrupted, and a hung test would only end at the runner's time-out.
class Watchdog {
public:
    explicit Watchdog(std::string what) : what_(std::move(what)) {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!done_cv_.wait_for(lock, std::chrono::seconds(WATCHDOG_SECONDS),
                                   [this] { return done_; })) {
                std::fprintf(stderr, "watchdog: %s did not finish in %d s (deadlock?)\n",
                             what_.c_str(), WATCHDOG_SECONDS);
                std::_Exit(3);
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        thread_.join();
    }

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread thread_;
};

bool is_legal(SearchState& game, Move m) {
    const std::vector<Move> legal = legal_moves(game);
    return std::find(legal.begin(), legal.end(), m) != legal.end();
}

// Middlegames and endings with enough depth for split points.
const char* const search_positions[] = {
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 1",
    "rnbqkb1r/1p2pppp/p2p1n2/6B1/3NP3/2N5/PPP2PPP/R2QKB1R b KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R1BQ1RK1 w - - 0 1",
    "2r2rk1/pp1bqppp/2n1pn2/8/2BP4/P1N2N2/1P2QPPP/R2R2K1 w - - 0 1",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/5pk1/6p1/8/3R4/6P1/r4PK1/8 w - - 0 1",
};

class SmpSearch : public ::testing::Test {
protected:
    void SetUp() override {
        prepare_search_tests();
        pv_style = 1;   // one statistics line per search, no thinking lines
    }
    void TearDown() override {
        set_thread_count(1);
        drain_input();
        pv_style = 0;
    }

    // Thinks on the game position like the command loop does; adds the split counts.
    Move think_on(SearchState& game) {
        copy_position(search_states[0], game);
        Move m;
        {
            Watchdog guard("think");
            m = think(search_states[0]);
        }
        splits += search_states[0].splits;
        bad_splits += search_states[0].bad_splits;
        return m;
    }

    void set_threads(int n) {
        Watchdog guard("set_thread_count");
        set_thread_count(n);
        ASSERT_EQ(thread_count.load(), n);
    }

    long long splits = 0;
    long long bad_splits = 0;
};

// Fixed-depth searches with each thread count, the count changing between searches.
TEST_F(SmpSearch, FixedDepthSearchesAreLegalAndSplit) {
    const int positions = int(std::size(search_positions));
    for (int threads : {2, 4, 8}) {
        splits = bad_splits = 0;
        for (int i = 0; i < positions; ++i) {
            // Every other search has one thread fewer: the pool shrinks and grows between
            // searches.
            const int n = i % 2 ? threads - 1 : threads;
            set_threads(n);
            hash_clear_all();
            auto game = make_state(search_positions[i]);
            clock_set_unlimited();
            clock_set_depth(7);
            const long long splits_before = splits;
            const Move m = think_on(*game);
            EXPECT_TRUE(is_legal(*game, m)) << search_positions[i] << " threads " << n;
            if (n == 1) {
                EXPECT_EQ(splits, splits_before) << "a split with one thread";
            }
        }
        EXPECT_GT(splits, 0) << threads << " threads";
        EXPECT_GT(bad_splits, 0) << threads << " threads";
    }
}

// Searches that end on the clock, or on a line of input while analysing ("?" moves now).
TEST_F(SmpSearch, TimedAndInterruptedSearchesAreLegal) {
    const int positions = int(std::size(search_positions));
    for (int threads : {2, 8, 4}) {
        set_threads(threads);
        for (int i = 0; i < positions; ++i) {
            auto game = make_state(search_positions[i]);
            game_clock = GameClock{};
            Move m;
            if (i % 2 == 0) {
                clock_set_move_time(60);
                m = think_on(*game);
            } else {
                game_clock.infinite = 1;
                std::thread typist([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(40));
                    type_line("?\n");
                });
                m = think_on(*game);
                typist.join();
                drain_input();
            }
            EXPECT_TRUE(is_legal(*game, m)) << search_positions[i] << " threads " << threads;
        }
    }
}

// Between thinks the pool is put to sleep and woken again, possibly before a helper has run
// and seen that it sleeps: every helper must still wait for splits afterwards, counted in
// idle_count, and none once the pool sleeps. A helper lost here would make no split for the
// rest of the game.
TEST_F(SmpSearch, HelpersWaitForSplitsAfterEverySleep) {
    auto game = make_state(search_positions[1]);
    for (int threads : {2, 4}) {
        set_threads(threads);
        for (int round = 0; round < 3; ++round) {
            hash_clear_all();
            clock_set_unlimited();
            clock_set_depth(5);
            EXPECT_TRUE(is_legal(*game, think_on(*game)));
            EXPECT_EQ(idle_count.load(), 0) << "after a think, threads " << threads;
            Watchdog guard("helpers waiting again");
            for (int wake = 0; wake < 2; ++wake) {
                wake_workers();
                while (idle_count.load() != threads - 1) std::this_thread::yield();
                sleep_workers();
            }
            EXPECT_EQ(idle_count.load(), 0) << "asleep, threads " << threads;
        }
    }
}

struct MateCase {
    const char* name;
    const char* fen;
    int moves;   // the shortest forced mate, in moves of the side to move
};

// Published problems whose length is checked by brute force in the think driver's tests.
const MateCase mate_cases[] = {
    // Re8+ Rxe8 Rxe8#.
    {"back_rank_white", "2r3k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", 2},
    // Nh6+ Kh8 Qg8+ Rxg8 Nf7#.
    {"smothered_mate", "r5k1/5Npp/8/8/8/1Q6/6PP/6K1 w - - 0 1", 3},
    // Re8+ Rxe8 Rxe8+ Rxe8 Qxe8#.
    {"battery_on_the_e_file", "2rr2k1/5ppp/8/8/8/4R3/4RPPP/4Q1K1 w - - 0 1", 3},
};

// Deep enough for split points below the root moves.
constexpr int MATE_SEARCH_DEPTH = 8;

// The mate one thread finds is found by several, with the same score, and the line they
// return is that mate (the principal variation survives the merging of split points).
TEST_F(SmpSearch, MatesAreTheSameWithSeveralThreads) {
    for (const MateCase& c : mate_cases) {
        const int plies = 2 * c.moves - 1;
        int single_score = 0;
        for (int threads : {1, 2, 4, 8}) {
            set_threads(threads);
            hash_clear_all();
            auto game = make_state(c.fen);
            clock_set_unlimited();
            clock_set_depth(MATE_SEARCH_DEPTH);
            const Move m = think_on(*game);
            ASSERT_NE(m, MOVE_NONE) << c.name;
            if (threads == 1) {
                single_score = think_state.root_score;
                const int mate = -mated_score(plies);
                ASSERT_EQ(single_score, game->side == WHITE ? mate : -mate) << c.name;
            }
            EXPECT_EQ(think_state.root_score, single_score) << c.name << " threads " << threads;

            const PlyFrame& root = search_states[0].frames[0];
            EXPECT_EQ(root.pv[0], m);
            ASSERT_EQ(root.pv_length, plies) << c.name << " threads " << threads;
            for (int i = 0; i < root.pv_length; ++i) {
                ASSERT_TRUE(is_legal(*game, root.pv[i])) << c.name << " pv move " << i;
                make_move(*game, root.pv[i]);
            }
            EXPECT_TRUE(is_checkmate(*game)) << c.name << " threads " << threads;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Split bookkeeping on hand-built splits (no thread runs them)
// ---------------------------------------------------------------------------------------------

class SmpSplitBookkeeping : public ::testing::Test {
protected:
    void SetUp() override {
        prepare_search_tests();
        auto game = make_state(search_positions[0]);
        copy_position(search_states[0], *game);
        master = &search_states[0];
        master->search_ply = 0;
        master->frame = &master->frames[0];
        master->stop.store(0);
        // Slots that take part without threads: only their searcher entries are written.
        thread_count.store(4);
    }
    void TearDown() override {
        for (SearchState& s : search_states) {
            if (&s == master) continue;
            s.in_use = 0;
            s.master = nullptr;
        }
        for (SearchState*& w : master->workers) w = nullptr;
        master->worker_count = 0;
        for (int i = 1; i < MAX_THREADS; ++i) {
            worker_threads[i].searcher.store(nullptr);
            worker_threads[i].state.store(SLOT_ENDED);
            worker_threads[i].counted_idle.store(false);
        }
        idle_count.store(0);
        thread_count.store(1);
        set_thread_count(1);
    }

    // A worker of `m` for a slot, taken under the engine lock like a split does.
    SearchState* attach(SearchState& m, int slot) {
        spin_lock(smp_lock);
        const bool attached = attach_worker(m, slot);
        spin_unlock(smp_lock);
        EXPECT_TRUE(attached);
        return attached ? m.workers[slot] : nullptr;
    }

    SearchState* master = nullptr;
};

// A fail high stops every worker of the split and the workers of their own splits, nothing
// above it.
TEST_F(SmpSplitBookkeeping, StopReachesNestedWorkers) {
    SearchState* w1 = attach(*master, 1);
    SearchState* w2 = attach(*master, 2);
    ASSERT_TRUE(w1 && w2);
    // w1 splits again, one ply deeper, with slots 1 and 3.
    w1->search_ply = 1;
    w1->frame = &w1->frames[1];
    SearchState* w3 = attach(*w1, 1);
    SearchState* w4 = attach(*w1, 3);
    ASSERT_TRUE(w3 && w4);
    EXPECT_EQ(master->worker_count, 2);
    EXPECT_EQ(w1->worker_count, 2);

    // The split of w1 alone: its workers stop, the other branch of the master goes on.
    spin_lock(smp_lock);
    stop_workers(*w1);
    spin_unlock(smp_lock);
    EXPECT_EQ(w3->stop.load(), 1);
    EXPECT_EQ(w4->stop.load(), 1);
    EXPECT_EQ(w1->stop.load(), 0);
    EXPECT_EQ(w2->stop.load(), 0);

    w3->stop.store(0);
    w4->stop.store(0);
    spin_lock(smp_lock);
    stop_workers(*master);
    spin_unlock(smp_lock);
    for (SearchState* w : {w1, w2, w3, w4}) EXPECT_EQ(w->stop.load(), 1);
    EXPECT_EQ(master->stop.load(), 0);
}

// A split takes the helpers that wait in the idle loop and takes them out of idle_count at
// once, so the next attempt does not count on them; a slot that is idle but whose thread does
// not wait yet is left alone.
TEST_F(SmpSplitBookkeeping, SplitTakesWaitingHelpersOutOfTheIdleCount) {
    for (int i : {1, 3}) {
        worker_threads[i].state.store(SLOT_IDLE);
        worker_threads[i].counted_idle.store(true);
    }
    worker_threads[2].state.store(SLOT_IDLE);
    idle_count.store(2);
    worker_threads[0].searcher.store(master);
    master->splits = 0;

    SearchState* mine = split_point(worker_threads[0], *master);
    EXPECT_EQ(idle_count.load(), 0);
    EXPECT_EQ(master->worker_count, 3);
    ASSERT_NE(mine, master);
    EXPECT_EQ(mine, master->workers[0]);
    for (int i : {1, 3}) {
        EXPECT_FALSE(worker_threads[i].counted_idle.load()) << i;
        EXPECT_EQ(worker_threads[i].state.load(), SLOT_WORKING) << i;
        EXPECT_EQ(worker_threads[i].searcher.load(), master->workers[i]) << i;
    }
    EXPECT_EQ(worker_threads[2].state.load(), SLOT_IDLE);
    EXPECT_EQ(master->workers[2], nullptr);

    // Nobody is left for a split one ply deeper.
    mine->search_ply = 1;
    mine->frame = &mine->frames[1];
    EXPECT_EQ(split_point(worker_threads[0], *mine), mine);
    EXPECT_EQ(mine->worker_count, 0);
    EXPECT_EQ(master->splits, 1);
}

// The thread that finishes a split last goes on with the master, so a worker may come back
// to its own master on another thread than the one it was attached for: it must still be the
// one taken off the master's list, and all the nodes of the nested split reach the root.
TEST_F(SmpSplitBookkeeping, MergeTakesOffTheWorkerOnWhateverThreadItEnds) {
    master->nodes = 1000;
    SearchState* w1 = attach(*master, 1);
    SearchState* w2 = attach(*master, 2);
    ASSERT_TRUE(w1 && w2);
    w1->search_ply = 1;
    w1->frame = &w1->frames[1];
    SearchState* w3 = attach(*w1, 1);
    SearchState* w4 = attach(*w1, 3);
    ASSERT_TRUE(w3 && w4);
    w1->nodes = 100;
    w3->nodes = 10;
    w4->nodes = 1;

    spin_lock(smp_lock);
    spin_lock(w1->lock);
    merge_worker(*w3);
    spin_unlock(w1->lock);
    spin_lock(w1->lock);
    merge_worker(*w4);
    spin_unlock(w1->lock);
    spin_unlock(smp_lock);
    EXPECT_EQ(w1->worker_count, 0);

    // Slot 3 finished last and went on with w1.
    w1->thread_id = 3;
    w1->search_ply = 0;   // back at its split node
    w1->frame = &w1->frames[0];
    spin_lock(smp_lock);
    spin_lock(master->lock);
    merge_worker(*w1);
    spin_unlock(master->lock);
    spin_unlock(smp_lock);

    EXPECT_EQ(master->worker_count, 1);
    EXPECT_EQ(master->workers[1], nullptr);
    EXPECT_EQ(master->workers[2], w2);
    EXPECT_EQ(master->workers[3], nullptr);
    EXPECT_EQ(master->nodes, 1111u);

    // A stop of the master now reaches only the worker still attached.
    spin_lock(smp_lock);
    stop_workers(*master);
    spin_unlock(smp_lock);
    EXPECT_EQ(w2->stop.load(), 1);
    EXPECT_EQ(w1->stop.load(), 0);
}

}  // namespace
