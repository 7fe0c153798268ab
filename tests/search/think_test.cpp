// The think driver: forced mates found at a fixed depth with the mate display of the thinking
// line, positions without a move or with a single one, depth limits, and input arriving while
// it searches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

#include "search/search_internal.h"
#include "search_fixture.h"

using namespace search_test;

namespace {

// ---------------------------------------------------------------------------------------------
// Thinking on positions
// ---------------------------------------------------------------------------------------------

// What a search may count past its node limit.
constexpr uint64_t NODE_LIMIT_SLACK = 1000;

// Rows of queens and rooks face each other: the root ordering's full-window quiescence search
// after every root move counts about 0.5 and 16 million nodes.
const char* const capture_tree_fens[] = {
    "k7/rqrqrq2/QRQRQR2/8/8/8/8/7K w - - 0 1",
    "k7/rqrqrqrq/QRQRQRQR/8/8/8/8/7K w - - 0 1",
};

class ThinkTest : public ::testing::Test {
protected:
    void SetUp() override { prepare_search_tests(); }
    void TearDown() override { drain_input(); }

    // Thinks on fen at a fixed depth; returns the move and keeps the printed text.
    Move think_on(const char* fen, int depth) {
        auto game = make_state(fen);
        clock_set_unlimited();
        clock_set_depth(depth);
        copy_position(search_states[0], *game);
        ::testing::internal::CaptureStdout();
        const Move m = think(search_states[0]);
        output = ::testing::internal::GetCapturedStdout();
        return m;
    }

    std::string output;
};

struct MateCase {
    const char* name;
    const char* fen;
    int moves;   // mate in this many moves of the side to move
    int depth;
};

// Published and hand-checked problems; each mate is exactly this long (checked below by brute
// force that none is shorter).
const MateCase mate_cases[] = {
    // Nf6+ gxf6 Bxf7#.
    {"knight_sacrifice_opens_diagonal",
     "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2bK2R w KQkq - 1 1", 2, 5},
    // Re8+ Rxe8 Rxe8#.
    {"back_rank_white", "2r3k1/5ppp/8/8/8/8/4RPPP/4R1K1 w - - 0 1", 2, 5},
    // The same with colours exchanged: Re1+ Rxe1 Rxe1#.
    {"back_rank_black", "4r1k1/4rppp/8/8/8/8/5PPP/2R3K1 b - - 0 1", 2, 5},
    // Philidor's smothered mate: Nh6+ Kh8 Qg8+ Rxg8 Nf7#.
    {"smothered_mate", "r5k1/5Npp/8/8/8/1Q6/6PP/6K1 w - - 0 1", 3, 7},
    // Re8+ Rxe8 Rxe8+ Rxe8 Qxe8#.
    {"battery_on_the_e_file", "2rr2k1/5ppp/8/8/8/4R3/4RPPP/4Q1K1 w - - 0 1", 3, 7},
};

void PrintTo(const MateCase& c, std::ostream* out) { *out << c.name; }

class MateCases : public ThinkTest, public ::testing::WithParamInterface<MateCase> {};

TEST_P(MateCases, FoundWithTheMateDisplay) {
    const MateCase& c = GetParam();

    // The problem's length is exact: no shorter forced mate exists (and the two-move ones are
    // confirmed in full).
    auto probe = make_state(c.fen);
    EXPECT_FALSE(mates_within(*probe, c.moves - 1));
    if (c.moves == 2) {
        EXPECT_TRUE(mates_within(*probe, 2));
    }

    const Move m = think_on(c.fen, c.depth);
    ASSERT_NE(m, MOVE_NONE);

    // A mate in n moves is 2n - 1 plies: the side to move mates at that ply, shown at the root
    // as 10000 - plies - 1.
    const int plies = 2 * c.moves - 1;
    const std::vector<std::string> lines = thinking_lines(output);
    ASSERT_FALSE(lines.empty());
    int depth = 0, shown = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "%d %d", &depth, &shown), 2);
    EXPECT_EQ(shown, 10000 - plies - 1) << lines.back();
    // The loser is mated at ply `plies`; the root (White's view in root_score) scores the
    // negation of 40 x plies - 19960.
    const int expected = -mated_score(plies);
    EXPECT_EQ(think_state.root_score, search_states[0].side == WHITE ? expected : -expected);

    // The line that is printed is a mate: play it on the game position.
    auto game = make_state(c.fen);
    const PlyFrame& root = search_states[0].frames[0];
    ASSERT_EQ(root.pv[0], m);
    ASSERT_EQ(root.pv_length, plies);
    for (int i = 0; i < root.pv_length; ++i) {
        const std::vector<Move> legal = legal_moves(*game);
        ASSERT_NE(std::find(legal.begin(), legal.end(), root.pv[i]), legal.end()) << i;
        make_move(*game, root.pv[i]);
    }
    EXPECT_TRUE(is_checkmate(*game));
}

INSTANTIATE_TEST_SUITE_P(Mates, MateCases, ::testing::ValuesIn(mate_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ThinkTest, NoLegalMoveAnswersNoMoves) {
    for (const char* fen : {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",        // stalemate
                            "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1"}) {  // checkmate
        EXPECT_EQ(think_on(fen, 5), MOVE_NONE) << fen;
        EXPECT_EQ(output, "no moves\n");
    }
}

TEST_F(ThinkTest, SingleMoveIsPlayedWithoutSearch) {
    // White's only move takes the queen; the line shows the last think's score, which a new
    // position seeds with the material balance (a queen down: -900 from White's side).
    const Move m = think_on("7k/8/8/8/8/8/6q1/7K w - - 0 1", 9);
    char text[8];
    move_to_string(m, text);
    EXPECT_STREQ(text, "Kh1xg2");
    EXPECT_EQ(search_states[0].nodes, 0u);
    int depth = 0, score = 0, centis = 0;
    long long nodes = -1;
    char move_text[16] = "";
    ASSERT_EQ(std::sscanf(output.c_str(), "%d %d %d %lld  %15s", &depth, &score, &centis, &nodes,
                          move_text),
              5)
        << output;
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(score, -900);
    EXPECT_EQ(nodes, 0);
    EXPECT_STREQ(move_text, "Kh1xg2");
}

TEST_F(ThinkTest, DepthLimitOfZeroStillSearchesOneIteration) {
    for (int limit : {0, -3, 1}) {
        const Move m = think_on(start_fen, limit);
        auto game = make_state(start_fen);
        const std::vector<Move> legal = legal_moves(*game);
        EXPECT_NE(std::find(legal.begin(), legal.end(), m), legal.end());
        const std::vector<std::string> lines = thinking_lines(output);
        ASSERT_FALSE(lines.empty());
        for (const std::string& line : lines) EXPECT_EQ(line.rfind("2 ", 0), 0u) << line;
    }
}

// Without a time limit or a depth cap only the node limit ends the search: the poll comes
// forward to the limit, and past it only the quiescence search under the node that polled
// may still count nodes.
TEST_F(ThinkTest, NodeLimitEndsAnUnlimitedSearch) {
    struct Case {
        const char* fen;
        uint64_t limit;
    };
    // The capture trees end inside the root ordering.
    const Case cases[] = {
        {start_fen, 3000},
        {start_fen, 50000},
        {start_fen, 400000},
        {capture_tree_fens[0], 1000},
        {capture_tree_fens[1], 20000},
    };
    for (const Case& c : cases) {
        clock_set_unlimited();
        clock_set_node_limit(c.limit);
        auto game = make_state(c.fen);
        copy_position(search_states[0], *game);
        ::testing::internal::CaptureStdout();
        const Move m = think(search_states[0]);
        output = ::testing::internal::GetCapturedStdout();
        const std::vector<Move> legal = legal_moves(*game);
        EXPECT_NE(std::find(legal.begin(), legal.end(), m), legal.end()) << c.fen << " " << c.limit;
        EXPECT_GE(search_states[0].nodes, c.limit);
        EXPECT_LE(search_states[0].nodes, c.limit + NODE_LIMIT_SLACK) << c.fen << " " << c.limit;
    }
}

TEST_F(ThinkTest, EmptyClockMovesAtOnce) {
    game_clock.own_time = 0;
    auto game = make_state(start_fen);
    copy_position(search_states[0], *game);
    ::testing::internal::CaptureStdout();
    const Move m = think(search_states[0]);
    output = ::testing::internal::GetCapturedStdout();
    // Both budgets are zero; the first poll (at the first node) stops the root ordering, so
    // the first root move is played.
    EXPECT_NE(output.find("[st = 0.00s, mt = 0.00s , hply = 0]"), std::string::npos) << output;
    EXPECT_TRUE(thinking_lines(output).empty()) << output;
    EXPECT_EQ(m, search_states[0].frames[0].moves[0]);
}

TEST_F(ThinkTest, LineDuringSearchStopsItAndIsKept) {
    // Without the line this search would run for hours.
    clock_set_unlimited();
    type_line("?\n");
    auto game = make_state(start_fen);
    copy_position(search_states[0], *game);
    ::testing::internal::CaptureStdout();
    const Move m = think(search_states[0]);
    output = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(m, search_states[0].frames[0].moves[0]);
    EXPECT_EQ(kept_line_ready, 1);
    EXPECT_STREQ(kept_line, "?\n");
}

TEST_F(ThinkTest, LineStopsTheRootOrdering) {
    // The line waits from the start; the ordering alone would take millions of nodes.
    clock_set_unlimited();
    type_line("?\n");
    auto game = make_state(capture_tree_fens[1]);
    copy_position(search_states[0], *game);
    ::testing::internal::CaptureStdout();
    const Move m = think(search_states[0]);
    output = ::testing::internal::GetCapturedStdout();
    const std::vector<Move> legal = legal_moves(*game);
    EXPECT_NE(std::find(legal.begin(), legal.end(), m), legal.end());
    EXPECT_LE(search_states[0].nodes, NODE_LIMIT_SLACK);
    EXPECT_TRUE(thinking_lines(output).empty()) << output;
    EXPECT_EQ(kept_line_ready, 1);
    // The root is as the think found it: the next think starts from it.
    EXPECT_EQ(search_states[0].search_ply, 0);
    EXPECT_EQ(search_states[0].key, game->key);
}

TEST_F(ThinkTest, StatusRequestAnswersOnceAndSearchGoesOn) {
    type_line(".\n");
    const Move m = think_on(start_fen, 5);
    ASSERT_NE(m, MOVE_NONE);
    size_t count = 0;
    size_t at = output.find("stat01: ");
    const size_t first = at;
    while (at != std::string::npos) {
        ++count;
        at = output.find("stat01: ", at + 1);
    }
    ASSERT_EQ(count, 1u) << output;
    // The first poll comes at the first node of the root ordering (depth 1), in the
    // quiescence search after the first of the 20 root moves: 19 left.
    int centis = 0, depth = 0, left = 0, total = 0;
    long long nodes = 0;
    char move_text[16] = "";
    ASSERT_EQ(std::sscanf(output.c_str() + first, "stat01: %d %lld %d %d %d %15s", &centis,
                          &nodes, &depth, &left, &total, move_text),
              6);
    EXPECT_EQ(depth, 1);
    EXPECT_EQ(left, 19);
    EXPECT_EQ(total, 20);
    EXPECT_EQ(kept_line_ready, 0);
    // The search went on to its depth limit.
    const std::vector<std::string> lines = thinking_lines(output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("5 ", 0), 0u) << lines.back();
}

TEST_F(ThinkTest, StatisticsTableStyleIsOneLine) {
    pv_style = 1;
    const Move m = think_on(start_fen, 4);
    ASSERT_NE(m, MOVE_NONE);
    long long nodes = 0;
    float seconds = 0;
    int nps = 0, splits = -1, bad = -1;
    ASSERT_EQ(std::sscanf(output.c_str(), "%lld %f %d %d %d", &nodes, &seconds, &nps, &splits,
                          &bad),
              5)
        << output;
    EXPECT_EQ(uint64_t(nodes), search_states[0].nodes);
    EXPECT_EQ(splits, 0);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1);
}

}  // namespace

// The poll interval: about one poll per 10 ms of the thread's own speed (a line that arrives
// during a ponder search waits for the next poll), shared out among the threads, within 500
// and 100000 nodes.
TEST(PollInterval, AboutOnePollPerTenMillisecondsWithinItsBounds) {
    struct Case {
        uint64_t nodes;
        int elapsed_ms;
        int threads;
        unsigned interval;
    };
    const Case cases[] = {
        {2000000, 1000, 1, 20000},     // 2 M nodes/s: 20000 per 10 ms
        {2000000, 1000, 2, 10000},     // the same speed over two threads
        {2000000, 1000, 8, 2500},      // shared by eight threads
        {200000, 1000, 8, 500},        // never below 500
        {400000, 1000, 1, 4000},       // a slow thread: 4000 per 10 ms
        {30000, 1000, 1, 500},         // a starved one: 300 per 10 ms, raised to 500
        {0, 10, 1, 500},               // no nodes yet
        {30000000, 1000, 1, 100000},   // 300000 per 10 ms: capped
        {30000000, 1000, 4, 25000},    // the cap, then shared by four threads
    };
    for (const Case& c : cases) {
        EXPECT_EQ(poll_interval_for(c.nodes, c.elapsed_ms, c.threads), c.interval)
            << c.nodes << " nodes in " << c.elapsed_ms << " ms, " << c.threads << " threads";
    }
}
