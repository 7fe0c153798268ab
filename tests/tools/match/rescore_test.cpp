// Scoring the PGN files of several runs of one test together: pairs by round within a file,
// colours and unfinished games, and the SPRT over all pairs against one run's own figures.
#include <gtest/gtest.h>

#include <sstream>

#include "rescore.h"

namespace {

// A PGN game as the runner writes its tags (moves left out: only the tags are read).
std::string game(int round, const char* white, const char* black, const char* result) {
    std::ostringstream g;
    g << "[Event \"Tarnwel match\"]\n[Site \"?\"]\n[Round \"" << round << "\"]\n[White \"" << white
      << "\"]\n[Black \"" << black << "\"]\n[Result \"" << result << "\"]\n\n1. e4 e5 " << result << "\n\n";
    return g.str();
}

}  // namespace

TEST(Rescore, PairsByRoundAcrossFiles) {
    // File 1: rounds 1-2 new wins both (2 points), 3-4 a win and a loss (1), 5 alone (its
    // partner unfinished). File 2 counts its own rounds from 1: 1-2 draw and loss (0.5),
    // listed out of order.
    const std::string one = game(1, "new", "base", "1-0") + game(2, "base", "new", "0-1") +
                            game(3, "new", "base", "1-0") + game(4, "base", "new", "1-0") +
                            game(5, "new", "base", "1/2-1/2") + game(6, "base", "new", "*");
    const std::string two = game(2, "base", "new", "1-0") + game(1, "new", "base", "1/2-1/2");
    RescoreResult r;
    ASSERT_TRUE(rescore_pgn({one, two}, r)) << r.error;
    EXPECT_EQ(r.first, "new");
    EXPECT_EQ(r.second, "base");
    EXPECT_EQ(r.wins, 3);
    EXPECT_EQ(r.draws, 2);
    EXPECT_EQ(r.losses, 2);
    EXPECT_EQ(r.unpaired, 1);
    const Pentanomial want{0, 1, 1, 0, 1};
    EXPECT_EQ(r.pairs, want);
}

TEST(Rescore, SprtOverTheRunsIsTheSprtOfTheirPairs) {
    // Two runs whose pairs add up to (2, 3, 6, 4, 3): the printed LLR is the one of the sums.
    std::string a, b;
    int round = 1;
    auto add_pair = [&round](std::string& text, const char* r1, const char* r2) {
        text += game(round, "new", "base", r1) + game(round + 1, "base", "new", r2);
        round += 2;
    };
    for (int k = 0; k < 2; ++k) add_pair(a, "0-1", "1-0");        // 0 points
    for (int k = 0; k < 3; ++k) add_pair(a, "1/2-1/2", "1-0");    // 0.5
    round = 1;
    for (int k = 0; k < 6; ++k) add_pair(b, "1-0", "1-0");        // 1
    for (int k = 0; k < 4; ++k) add_pair(b, "1/2-1/2", "0-1");    // 1.5
    for (int k = 0; k < 3; ++k) add_pair(b, "1-0", "0-1");        // 2
    RescoreResult r;
    ASSERT_TRUE(rescore_pgn({a, b}, r)) << r.error;
    const Pentanomial want{2, 3, 6, 4, 3};
    EXPECT_EQ(r.pairs, want);
    SprtSettings sprt;
    std::string error;
    ASSERT_TRUE(sprt.parse("elo0=0 elo1=10", error));
    std::ostringstream out;
    print_rescore(r, sprt, out);
    std::ostringstream llr;
    llr.setf(std::ios::fixed);
    llr.precision(2);
    llr << "LLR " << sprt_llr(want, sprt) << " (bounds";
    EXPECT_NE(out.str().find(llr.str()), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("pairs by new's points (0, 0.5, 1, 1.5, 2): 2 3 6 4 3"), std::string::npos);
}

TEST(Rescore, ForeignPlayersAndEmptyInputAreErrors) {
    RescoreResult r;
    EXPECT_FALSE(rescore_pgn({game(1, "new", "base", "1-0") + game(2, "other", "new", "1-0")}, r));
    EXPECT_NE(r.error.find("other"), std::string::npos);
    EXPECT_FALSE(rescore_pgn({std::string()}, r));
    EXPECT_FALSE(rescore_pgn({"[Event \"x\"]\n[White \"a\"]\n[Black \"b\"]\n[Result \"1-0\"]\n"}, r));
}
