// Perft through the search's own move picker, against the published counts of the standard
// test positions.
#include <gtest/gtest.h>

#include "frontend/frontend.h"
#include "support/rules.h"

using namespace rules_test;

namespace {

struct PerftCase {
    const char* name;
    const char* fen;
    std::vector<int64_t> counts;   // depth 1, 2, ...
};

const PerftCase perft_cases[] = {
    {"initial", start_fen, {20, 400, 8902, 197281, 4865609}},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
     {48, 2039, 97862, 4085603}},
    {"position3", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1", {14, 191, 2812, 43238, 674624}},
    {"position4", "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
     {6, 264, 9467, 422333}},
    {"position4_mirrored", "r2q1rk1/pP1p2pp/Q4n2/bbp1p3/Np6/1B3NBn/pPPP1PPP/R3K2R b KQ - 0 1",
     {6, 264, 9467, 422333}},
    {"position5", "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
     {44, 1486, 62379, 2103487}},
    {"position6", "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
     {46, 2079, 89890, 3894594}},
};

class Perft : public ::testing::TestWithParam<PerftCase> {};

}  // namespace

TEST_P(Perft, PublishedCounts) {
    const PerftCase& c = GetParam();
    auto s = make_state(c.fen);
    const Snapshot before(*s);
    for (size_t d = 0; d < c.counts.size(); ++d) {
        EXPECT_EQ(perft(*s, int(d + 1)), c.counts[d]) << c.name << " depth " << d + 1;
        EXPECT_TRUE(Snapshot(*s) == before) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(StandardPositions, Perft, ::testing::ValuesIn(perft_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(PerftDepth, ZeroAndNegativeCountLikeOne) {
    auto s = make_state();
    EXPECT_EQ(perft(*s, 0), 20);
    EXPECT_EQ(perft(*s, -3), 20);
}

TEST(PerftDepth, NoLegalMoves) {
    // Mate and stalemate: nothing to count.
    EXPECT_EQ(perft(*make_state("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"),
                    3),
              0);
    EXPECT_EQ(perft(*make_state("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), 2), 0);
}
