// Adjudication, the SPRT stop and opening files, with fake engines that play the first legal
// move at once.
#include <gtest/gtest.h>

#include <sstream>

#include "openings.h"
#include "support/test_support.h"
#include "tournament.h"

namespace {

// The protocol field keeps its default, which has to agree with the "xboard" word in the command.
// `at` is the engine's own move number at which `mode` takes effect.
EngineSetup fake(const std::string& name, const std::string& mode, int at = 1) {
    EngineSetup setup;
    setup.name = name;
    setup.command = {FAKE_ENGINE, "xboard", mode, std::to_string(at)};
    return setup;
}

struct Played {
    MatchReport report;
    std::string pgn;
};

// Takes the settings by value, so the PGN path set here stays out of the caller's copy. The PGN is
// read into the result while `dir` still exists.
Played play(MatchSettings s) {
    TempDir dir;
    s.pgn_path = dir.file("games.pgn");
    std::ostringstream out;
    Played p;
    EXPECT_TRUE(run_match(s, out, p.report)) << p.report.error;
    p.pgn = dir.exists("games.pgn") ? dir.read("games.pgn") : "";
    return p;
}

TEST(MatchSchedule, AdjudicationByAgreedScoresAndByLength) {
    struct Case {
        const char* mode;
        Adjudication adjudication;
        const char* result;
        const char* reason;
        int plies;
    };
    Adjudication draw, resign, length;
    // Two quiet moves would be enough after 4 plies, but the move number holds the draw back until
    // move 3 is complete, hence 6 plies.
    draw.draw_move_number = 3;   // scores of 0 all along, but not before three moves
    draw.draw_moves = 2;
    draw.draw_score = 10;
    // "ahead" makes White report 500 and Black -500, both beyond the 400 limit, so three moves by
    // each side give 6 plies.
    resign.resign_moves = 3;     // White +5, Black -5 for three moves each
    resign.resign_score = 400;
    length.max_moves = 4;
    const Case cases[] = {
        {"none", draw, "1/2-1/2", "Draw by adjudication", 6},
        {"ahead", resign, "1-0", "White wins by adjudication", 6},
        {"none", length, "1/2-1/2", "Draw by maximum length", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        MatchSettings s;
        s.engines = {fake("A", c.mode), fake("B", c.mode)};
        s.games = 1;
        s.game.adjudication = c.adjudication;
        const Played p = play(s);
        EXPECT_TRUE(contains(p.pgn, std::string("[Result \"") + c.result + "\"]")) << p.pgn;
        EXPECT_TRUE(contains(p.pgn, c.reason)) << p.pgn;
        EXPECT_TRUE(contains(p.pgn, "[PlyCount \"" + std::to_string(c.plies) + "\"]")) << p.pgn;
        // The length case is exempt from the tag check; its reason text and ply count still are
        // checked.
        EXPECT_TRUE(contains(p.pgn, "[Termination \"adjudication\"]") ||
                    contains(c.reason, "maximum length")) << p.pgn;
    }
}

// The second engine resigns two games of every three; the other games are drawn by length.
// Pairs score 2 or 1.5 points for the first engine, so the SPRT soon accepts H1 (or H0 with
// the engines swapped) long before the games run out.
TEST(MatchSchedule, SprtStopsWhenTheRatioCrossesABound) {
    for (const bool swapped : {false, true}) {
        MatchSettings s;
        // Resigning in games 1 and 2 but not 3 gives pairs worth 2, 1.5, 1.5 and so on. The mix
        // matters: identical pairs have no variance, and sprt_llr then returns 0 and would never
        // reach a bound.
        s.engines = {fake("Sound", "none"), fake("Resigner", "resign-some")};
        if (swapped) std::swap(s.engines[0], s.engines[1]);
        s.games = 200;
        s.game.adjudication.max_moves = 5;
        std::string error;
        ASSERT_TRUE(s.sprt.parse("elo0=0 elo1=10 alpha=0.05 beta=0.05", error)) << error;
        const Played p = play(s);
        EXPECT_EQ(p.report.sprt_verdict, swapped ? "H0 accepted" : "H1 accepted");
        EXPECT_LT(p.report.games_played, 60);
        if (swapped) EXPECT_LE(p.report.llr, s.sprt.lower_bound());
        else EXPECT_GE(p.report.llr, s.sprt.upper_bound());
        // Pairs are indexed by the first engine's half points, so its 2 and 1.5 point pairs sit at
        // 4 and 3, and after the swap at 0 and 1. Together they must account for every pair
        // played.
        const Pentanomial& pairs = p.report.pairings[0].pairs;
        EXPECT_EQ(pairs[swapped ? 0 : 4] + pairs[swapped ? 1 : 3], p.report.games_played / 2);
    }
}

TEST(MatchSchedule, OpeningsFromEpdAndPgnFiles) {
    TempDir dir;
    dir.write("set.epd",
              "# a comment line\n"
              "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 bm e5; id \"a\";\n"
              "\n"
              "4k3/8/8/8/8/8/4P3/4K3 w - - 3 40\n");
    std::vector<Opening> openings;
    std::string error;
    ASSERT_TRUE(load_openings(dir.file("set.epd"), 8, openings, error)) << error;
    ASSERT_EQ(openings.size(), 2u);
    // The EPD operations are dropped and the missing move counters filled in as "0 1"; the next
    // position keeps its own "3 40".
    EXPECT_EQ(openings[0].fen, "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    EXPECT_EQ(openings[1].fen, "4k3/8/8/8/8/8/4P3/4K3 w - - 3 40");

    dir.write("games.pgn",
              "[Event \"x\"]\n[White \"a\"]\n\n1. e4 {best} e5 (1... c5 2. Nf3) 2. Nf3 $1 Nc6 3. Bb5 a6 1-0\n\n"
              "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n1. Kd2 Kd7 *\n");
    // Emptied so that the size check below counts this file's games alone.
    openings.clear();
    ASSERT_TRUE(load_openings(dir.file("games.pgn"), 4, openings, error)) << error;
    ASSERT_EQ(openings.size(), 2u);
    EXPECT_EQ(openings[0].fen, "");
    // The limit of 4 plies cuts off Bb5 and a6; the comment, the variation and the $1 mark add no
    // moves.
    EXPECT_EQ(openings[0].moves, (std::vector<std::string>{"e4", "e5", "Nf3", "Nc6"}));
    EXPECT_EQ(openings[1].fen, "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1");
    EXPECT_EQ(openings[1].moves, (std::vector<std::string>{"Kd2", "Kd7"}));

    EXPECT_FALSE(load_openings(dir.file("missing.epd"), 8, openings, error));
}

}  // namespace
