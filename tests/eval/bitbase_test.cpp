// The bitbase interface against a stand-in probing library built by the tests: the library's
// file name, loading and its failures, what one probe passes, the search probe's conditions
// and score conversion, and the publication of the loader thread's results.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <thread>

#include "eval/eval.h"
#include "platform/platform.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

// The stand-in's test controls, reached through the same handle the engine gets.
struct TestLibrary {
    void (*set_answer)(int);
    int (*probe_calls)();
    void (*last_probe)(int*);
    void (*last_load)(char*, int, int*, int*);
};

TestLibrary test_library() {
    void* handle = library_open(EGBB_TEST_LIBRARY);
    EXPECT_NE(handle, nullptr);
    TestLibrary t{};
    t.set_answer = reinterpret_cast<void (*)(int)>(library_symbol(handle, "egbb_test_set_answer"));
    t.probe_calls = reinterpret_cast<int (*)()>(library_symbol(handle, "egbb_test_probe_calls"));
    t.last_probe = reinterpret_cast<void (*)(int*)>(library_symbol(handle, "egbb_test_last_probe"));
    t.last_load = reinterpret_cast<void (*)(char*, int, int*, int*)>(
        library_symbol(handle, "egbb_test_last_load"));
    EXPECT_TRUE(t.set_answer && t.probe_calls && t.last_probe && t.last_load);
    return t;
}

std::string directory_of(const std::string& file) { return file.substr(0, file.rfind('/')); }

// Fresh loader state for each test: nothing loaded, default settings.
class BitbaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        egbb_loaded.store(0);
        bitbases_ready.store(0);
        egbb_cache_size = 4;
        egbb_load_type = 1;
        probe_depth = 0;
        ASSERT_TRUE(set_egbb_path("./egbb/"));
    }
    void TearDown() override {
        egbb_loaded.store(0);
        egbb_load_type = 1;
        probe_depth = 0;
        set_egbb_path("./egbb/");
    }
    // Loads the stand-in from its own build folder and returns what the loader printed.
    std::string load_test_library() {
        EXPECT_TRUE(set_egbb_path(directory_of(EGBB_TEST_LIBRARY).c_str()));
        testing::internal::CaptureStdout();
        load_bitbases();
        return testing::internal::GetCapturedStdout();
    }
};

bool loader_output_matches(const std::string& output, bool loaded) {
    const std::regex expected(loaded ? "loading_time = [0-9]+s\n"
                                     : "EgbbProbe not Loaded!\nloading_time = [0-9]+s\n");
    return std::regex_match(output, expected);
}

// A position at `ply` whose parent frame holds `parent_move`.
std::unique_ptr<SearchState> state_at_ply(const char* fen, int ply, Move parent_move) {
    auto s = make_state(fen);
    s->search_ply = ply;
    s->frame = &s->frames[ply];
    if (ply > 0) s->frames[ply - 1].current_move = parent_move;
    s->frame->best_score = -777;
    s->egbb_probes = 0;
    return s;
}

}  // namespace

TEST(EgbbLibraryName, BuiltFromThePath) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"./egbb", "./egbb/egbbdll.so"},
        {"./egbb/", "./egbb/egbbdll.so"},
        {"", "egbbdll.so"},
        {"C:\\egbb", "C:\\egbb\\egbbdll.so"},
        {"C:\\egbb\\", "C:\\egbb\\egbbdll.so"},
        {"d:/x\\y", "d:/x\\y\\egbbdll.so"},   // any backslash asks for a backslash
        {"/opt/bb/", "/opt/bb/egbbdll.so"},
        {"/", "/egbbdll.so"},
    };
    for (const Case& c : cases) {
        char out[300];
        EXPECT_TRUE(egbb_library_name(c.path, out, sizeof out)) << c.path;
        EXPECT_STREQ(out, c.name) << c.path;
    }
    // Exactly fitting and one byte short.
    char small[18];
    EXPECT_TRUE(egbb_library_name("./egbb", small, 18));
    EXPECT_STREQ(small, "./egbb/egbbdll.so");
    EXPECT_FALSE(egbb_library_name("./egbb", small, 17));
}

TEST(EgbbPath, OverlongPathIsRefusedAndTheOldOneKept) {
    ASSERT_TRUE(set_egbb_path("/tmp/bitbases/"));
    const std::string fits(EGBB_PATH_SIZE - 1, 'a');
    const std::string too_long(EGBB_PATH_SIZE, 'b');
    EXPECT_FALSE(set_egbb_path(too_long.c_str()));
    EXPECT_STREQ(egbb_path, "/tmp/bitbases/");
    EXPECT_TRUE(set_egbb_path(fits.c_str()));
    EXPECT_EQ(std::string(egbb_path), fits);
    // The longest accepted path still gives a library name the loader can hold.
    char name[EGBB_PATH_SIZE + 16];
    EXPECT_TRUE(egbb_library_name(egbb_path, name, sizeof name));
    set_egbb_path("./egbb/");
}

TEST_F(BitbaseTest, MissingLibraryIsReportedAndTheEnginePlaysOn) {
    TempDir empty;
    ASSERT_TRUE(set_egbb_path(empty.path().c_str()));
    testing::internal::CaptureStdout();
    load_bitbases();
    EXPECT_TRUE(loader_output_matches(testing::internal::GetCapturedStdout(), false));
    EXPECT_EQ(egbb_loaded.load(), 0);
    EXPECT_EQ(bitbases_ready.load(), 1);
    // Without a library no probe is made, and the position reads as not in the bitbases.
    auto s = state_at_ply("8/8/8/4k3/8/8/4P3/4K3 w - - 0 1", 0, 0);
    int score = 0;
    EXPECT_FALSE(probe_position(*s, score));
    EXPECT_EQ(score, EGBB_NOT_FOUND);
    EXPECT_FALSE(probe_bitbases(*s));
}

TEST_F(BitbaseTest, BrokenLibrariesAreNotLoaded) {
    // A file that is no library, and a library without the probe entry.
    TempDir junk;
    junk.write("egbbdll.so", "not a shared library\n");
    const std::string broken[] = {junk.path(), directory_of(EGBB_NO_PROBE_LIBRARY)};
    for (const std::string& path : broken) {
        egbb_loaded.store(0);
        bitbases_ready.store(0);
        ASSERT_TRUE(set_egbb_path(path.c_str()));
        testing::internal::CaptureStdout();
        load_bitbases();
        EXPECT_TRUE(loader_output_matches(testing::internal::GetCapturedStdout(), false)) << path;
        EXPECT_EQ(egbb_loaded.load(), 0) << path;
        EXPECT_EQ(bitbases_ready.load(), 1) << path;
    }
}

TEST_F(BitbaseTest, LoadPassesThePathTheCacheInBytesAndTheLoadType) {
    TestLibrary lib = test_library();
    egbb_cache_size = 8;
    egbb_load_type = 3;
    // The path without its trailing separator: it is passed exactly as set.
    const std::string dir = directory_of(EGBB_TEST_LIBRARY);
    EXPECT_TRUE(loader_output_matches(load_test_library(), true));
    EXPECT_EQ(egbb_loaded.load(), 1);
    EXPECT_EQ(bitbases_ready.load(), 1);
    EXPECT_EQ(egbb_cache_size, 8 << 20);   // bytes from now on
    char path[512];
    int cache = 0, type = 0;
    lib.last_load(path, sizeof path, &cache, &type);
    EXPECT_EQ(std::string(path), dir);
    EXPECT_EQ(cache, 8 * 1048576);
    EXPECT_EQ(type, 3);
}

TEST_F(BitbaseTest, HugeCacheSizeSaturatesInsteadOfOverflowing) {
    TestLibrary lib = test_library();
    egbb_cache_size = 4096;   // 2^32 bytes do not fit the int the library takes
    EXPECT_TRUE(loader_output_matches(load_test_library(), true));
    char path[512];
    int cache = 0, type = 0;
    lib.last_load(path, sizeof path, &cache, &type);
    EXPECT_EQ(cache, 2147483647);
}

TEST_F(BitbaseTest, ProbePassesTheMenInTheLibrarysOrder) {
    TestLibrary lib = test_library();
    load_test_library();
    ASSERT_EQ(egbb_loaded.load(), 1);
    struct Case {
        const char* fen;
        int args[9];   // side, white king, black king, then (piece, square) x 3
    };
    const Case cases[] = {
        // White pawn before White rook before Black knight, whatever the squares.
        {"1n2k3/8/8/8/8/8/7P/R3K3 w - - 0 1", {0, 4, 60, 6, 15, 3, 0, 11, 57}},
        // Two pawns of a kind in piece-list order (higher square first); unused pairs 0, 0.
        {"4k3/8/8/8/8/1P6/P7/4K3 b - - 0 1", {1, 4, 60, 6, 17, 6, 8, 0, 0}},
        // Knight, then Black bishop before Black queen.
        {"4k3/8/8/8/3q4/8/2b5/N3K3 w - - 0 1", {0, 4, 60, 5, 0, 10, 10, 8, 27}},
        // White queen last of White's men; Black pawn first of Black's.
        {"7k/p7/8/8/8/8/8/K2Q4 b - - 0 1", {1, 0, 63, 2, 3, 12, 48, 0, 0}},
        // White knight, bishop, rook in that order.
        {"4k3/8/8/8/8/8/8/RNB1K3 w - - 0 1", {0, 4, 60, 5, 1, 4, 2, 3, 0}},
        // Black pawn before Black knight.
        {"4k3/p7/8/8/8/8/8/1n2KB2 w - - 0 1", {0, 4, 60, 4, 5, 12, 48, 11, 1}},
        // Black knight, rook, queen in that order.
        {"rq2k3/8/8/8/8/8/8/1n2K3 b - - 0 1", {1, 4, 60, 11, 1, 9, 56, 8, 57}},
        // Bare kings.
        {"8/8/8/3k4/8/8/8/K7 w - - 0 1", {0, 0, 35, 0, 0, 0, 0, 0, 0}},
    };
    lib.set_answer(123);
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        int score = 0;
        EXPECT_TRUE(probe_position(*s, score)) << c.fen;
        EXPECT_EQ(score, 123);
        int got[9];
        lib.last_probe(got);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(got[i], c.args[i]) << c.fen << " argument " << i;
    }
    // 99999: not in the bitbases.
    lib.set_answer(EGBB_NOT_FOUND);
    auto s = make_state(cases[0].fen);
    int score = 0;
    EXPECT_FALSE(probe_position(*s, score));
    EXPECT_EQ(score, EGBB_NOT_FOUND);
    // More men than the library can be told about: no call at all.
    const int calls = lib.probe_calls();
    auto six = make_state("4k3/8/8/8/8/8/PPPP4/4K3 w - - 0 1");
    EXPECT_FALSE(probe_position(*six, score));
    EXPECT_EQ(score, EGBB_NOT_FOUND);
    EXPECT_EQ(lib.probe_calls(), calls);
}

TEST_F(BitbaseTest, SearchProbeConvertsTheAnswerLikeAMateScore) {
    TestLibrary lib = test_library();
    load_test_library();
    probe_depth = 3;
    struct Case {
        int answer, ply, score;
    };
    const Case cases[] = {
        {500, 3, 340},  {-500, 3, -340}, {0, 3, 0},
        {500, 4, 300},  {1, 5, -239},    {-18000, 3, -17840},
    };
    for (const Case& c : cases) {
        lib.set_answer(c.answer);
        probe_depth = c.ply;   // probed unconditionally at probe_depth
        auto s = state_at_ply("8/8/8/4k3/8/8/4P3/R3K3 w - - 0 1", c.ply, 0);
        EXPECT_TRUE(probe_bitbases(*s)) << c.answer;
        EXPECT_EQ(s->frame->best_score, c.score) << c.answer << " at ply " << c.ply;
        EXPECT_EQ(s->egbb_probes, 1);
    }
    // Not in the bitbases: no score, no count.
    lib.set_answer(EGBB_NOT_FOUND);
    auto s = state_at_ply("8/8/8/4k3/8/8/4P3/R3K3 w - - 0 1", 3, 0);
    EXPECT_FALSE(probe_bitbases(*s));
    EXPECT_EQ(s->frame->best_score, -777);
    EXPECT_EQ(s->egbb_probes, 0);
}

TEST_F(BitbaseTest, SearchProbeConditions) {
    TestLibrary lib = test_library();
    load_test_library();
    lib.set_answer(10);
    const char* four_men = "8/8/8/4k3/8/8/4P3/R3K3 w - - 0 1";      // K R P v K
    const char* five_men = "8/8/8/4k3/8/2n5/4P3/R3K3 w - - 0 1";    // K R P v K N
    const char* six_men = "8/8/8/4k3/8/2n5/3PP3/R3K3 w - - 0 1";    // K R P P v K N
    const Move quiet_rook = make_move_word(A1 + 16, A1, WR, 0, 0);            // a2-a1
    const Move quiet_knight = make_move_word(B1, C1 + 32, BN, 0, 0);          // b1-c3 (Black)
    const Move capture = make_move_word(D1 + 16, A1, WR, BB, 0);              // rook takes
    const Move promotion = make_move_word(A1 + 96, A8, WP, 0, WQ);            // a7-a8=Q
    const Move pawn_push = make_move_word(E1 + 16, E1 + 32, WP, 0, 0);        // e2-e3
    const Move black_pawn = make_move_word(E8 - 16, E8 - 32, BP, 0, 0);       // e7-e6
    struct Case {
        const char* what;
        const char* fen;
        int load_type, ply, probe_depth;
        Move parent;
        bool loaded;
        bool probed;
    };
    const Case cases[] = {
        {"4 men beyond probe_depth, load type 1", four_men, 1, 5, 2, quiet_rook, true, true},
        {"4 men beyond probe_depth, load type 2", four_men, 2, 5, 2, quiet_rook, true, true},
        {"4 men beyond probe_depth, load type 3", four_men, 3, 5, 2, quiet_rook, true, true},
        {"4 men beyond probe_depth, load type 0", four_men, 0, 5, 2, quiet_rook, true, false},
        {"5 men beyond probe_depth, load type 3", five_men, 3, 5, 2, quiet_rook, true, true},
        {"5 men beyond probe_depth, load type 2", five_men, 2, 5, 2, quiet_rook, true, false},
        {"5 men beyond probe_depth, load type 1", five_men, 1, 5, 2, quiet_rook, true, false},
        {"at probe_depth, load type 0", five_men, 0, 2, 2, quiet_rook, true, true},
        {"below probe_depth after a quiet rook move", four_men, 0, 1, 2, quiet_rook, true, false},
        {"below probe_depth after a quiet knight move", five_men, 3, 1, 2, quiet_knight, true,
         false},
        {"below probe_depth after a capture", four_men, 0, 1, 2, capture, true, true},
        {"below probe_depth after a promotion", four_men, 0, 1, 2, promotion, true, true},
        {"below probe_depth after a pawn move", four_men, 0, 1, 2, pawn_push, true, true},
        {"below probe_depth after a Black pawn move", five_men, 1, 1, 2, black_pawn, true, true},
        {"the root below probe_depth has no move that led to it", four_men, 1, 0, 2, 0, true,
         false},
        {"6 men, at probe_depth", six_men, 3, 2, 2, quiet_rook, true, false},
        {"6 men, beyond", six_men, 3, 5, 2, quiet_rook, true, false},
        {"library not loaded", four_men, 3, 2, 2, quiet_rook, false, false},
    };
    for (const Case& c : cases) {
        egbb_load_type = c.load_type;
        probe_depth = c.probe_depth;
        egbb_loaded.store(c.loaded ? 1 : 0);
        auto s = state_at_ply(c.fen, c.ply, c.parent);
        const int calls = lib.probe_calls();
        EXPECT_EQ(probe_bitbases(*s), c.probed) << c.what;
        EXPECT_EQ(lib.probe_calls() - calls, c.probed ? 1 : 0) << c.what;
        EXPECT_EQ(s->egbb_probes, c.probed ? 1 : 0) << c.what;
    }
}

// The loader thread publishes egbb_loaded and the probe entry before bitbases_ready; a reader
// that sees bitbases_ready may probe at once (ThreadSanitizer checks the ordering).
TEST_F(BitbaseTest, LoaderThreadPublishesItsResults) {
    TestLibrary lib = test_library();
    lib.set_answer(-250);
    ASSERT_TRUE(set_egbb_path(directory_of(EGBB_TEST_LIBRARY).c_str()));
    testing::internal::CaptureStdout();
    start_bitbase_loader();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!bitbases_ready.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(bitbases_ready.load(std::memory_order_acquire), 1);
    EXPECT_TRUE(loader_output_matches(output, true)) << output;
    EXPECT_EQ(egbb_loaded.load(std::memory_order_acquire), 1);
    EXPECT_EQ(egbb_cache_size, 4 << 20);
    auto s = state_at_ply("8/8/8/4k3/8/8/4P3/R3K3 w - - 0 1", 0, 0);
    EXPECT_TRUE(probe_bitbases(*s));
    EXPECT_EQ(s->frame->best_score, -210);
}
