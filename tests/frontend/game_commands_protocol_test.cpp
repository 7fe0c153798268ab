// The game commands a front end uses besides moves: pondering, take-backs, set-up, force and
// go, results, analysis, and what each leaves unchanged; with bad arguments as well.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace {

// A quiet engine: no book, no bitbases, small tables, a shallow fixed depth.
std::unique_ptr<TempDir> game_dir() { return engine_dir("ht 4\nbook off\negbb_load_type 0\nsd 3\n"); }

}  // namespace

TEST(Pondering, AfterTheEngineMoveUntilTheNextLine) {
    auto dir = game_dir();
    EngineProcess p(*dir);
    p.send("new\nhard\ne2e4\n");
    ASSERT_TRUE(p.wait_for("move ", 20000)) << p.output();
    // The search just stored the position after its move with a best reply, so the engine
    // ponders on that predicted move.
    ASSERT_TRUE(p.wait_for("pondering after move [", 20000)) << p.output();
    // The opponent's move ends the ponder search and is answered by a normal search.
    p.send("d2d4\n");
    ASSERT_TRUE(p.wait_for("move ", 20000)) << p.output();
    ASSERT_TRUE(p.wait_for("pondering", 20000)) << p.output();
    // "time" also ends it; pondering does not resume until the engine moves again.
    p.send("time 5000\n");
    p.send("name Ann X\n");
    ASSERT_TRUE(p.wait_for("Hello Ann!", 20000)) << p.output();
    EXPECT_FALSE(contains(p.since_last_match(), "pondering"));
    p.send("easy\ng1f3\n");
    ASSERT_TRUE(p.wait_for("move ", 20000)) << p.output();
    p.send("name Bo X\n");
    ASSERT_TRUE(p.wait_for("Hello Bo!", 20000)) << p.output();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
    // Two moves pondered on, the third not (pondering was switched off).
    EXPECT_EQ(count_of(p.output(), "pondering"), 2) << p.output();
}

TEST(Pondering, WithoutATableMoveItPondersForTheOpponent) {
    // With a single legal reply the engine moves without a search, so nothing is stored for
    // the position after its move.
    auto dir = game_dir();
    EngineProcess p(*dir);
    p.send("new\nforce\nsetboard 7k/8/6K1/8/8/8/8/R7 b - - 0 1\nhard\ngo\n");
    ASSERT_TRUE(p.wait_for("move Kh8-g8", 20000)) << p.output();
    ASSERT_TRUE(p.wait_for("pondering for opponent...\n", 20000)) << p.output();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(GameCommands, SetboardKeepsTheEngineSideAndStartsNothing) {
    auto dir = game_dir();
    const EngineRun r = run_engine(
        *dir,
        "new\n"
        "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1\n"
        "name Ann X\n"
        "go\n"
        "quit\n");
    const std::string out = without_loader_lines(r.output);
    // No move before "go" although the engine plays Black and Black is to move.
    const size_t hello = out.find("Hello Ann!");
    const size_t move = out.find("move ");
    ASSERT_NE(hello, std::string::npos);
    ASSERT_NE(move, std::string::npos) << out;
    EXPECT_LT(hello, move);
}

TEST(GameCommands, TakeBacksKeepTheResultUntilANewGame) {
    auto dir = game_dir();
    const EngineRun r = run_engine(*dir,
                                   "new\nforce\nf2f3\ne7e5\ng2g4\nd8h4\n"
                                   "undo\n"
                                   "go\n"           // the game is over: no search
                                   "name Ann X\n"
                                   "d8h4\n"         // an accepted move sets the result again
                                   "remove\nremove\nremove\nremove\n"  // back to the start, then nothing
                                   "d\n"
                                   "new\ne2e4\n"
                                   "quit\n");
    const std::string out = without_loader_lines(r.output);
    EXPECT_EQ(count_of(out, "0-1 {Black mates}\n"), 2) << out;
    const size_t hello = out.find("Hello Ann!");
    ASSERT_NE(hello, std::string::npos);
    EXPECT_FALSE(contains(out.substr(0, hello), "move ")) << out;
    EXPECT_TRUE(contains(out, "\trnbqkbnr\n\tpppppppp\n")) << out;
    // After "new" the engine answers as Black again.
    EXPECT_TRUE(contains(out.substr(hello), "move ")) << out;
    EXPECT_EQ(r.exit_code, 0);
}

TEST(GameCommands, ResultCommandStopsTheEngineAndIgnoresTheComment) {
    auto dir = game_dir();
    const EngineRun r = run_engine(*dir,
                                   "new\nresult 1-0 {White mates} name Ann X\n"
                                   "go\nname Bo X\n"
                                   "result * name Cy X\n"
                                   "go\nquit\n");
    const std::string out = without_loader_lines(r.output);
    EXPECT_FALSE(contains(out, "Ann"));
    EXPECT_FALSE(contains(out, "Cy"));
    const size_t bo = out.find("Hello Bo!");
    ASSERT_NE(bo, std::string::npos) << out;
    EXPECT_FALSE(contains(out.substr(0, bo), "move ")) << out;
    EXPECT_TRUE(contains(out.substr(bo), "move ")) << out;
}

TEST(GameCommands, AnalysisNeverMovesAndExitLeavesIt) {
    auto dir = engine_dir("ht 4\nbook off\negbb_load_type 0\n");
    EngineProcess p(*dir);
    p.send("new\nanalyze\n");
    p.send(".\n");
    ASSERT_TRUE(p.wait_for("stat01: ", 20000)) << p.output();
    p.send("e2e4\n");   // analysis goes on in the new position, no move is played
    p.send(".\n");
    ASSERT_TRUE(p.wait_for("stat01: ", 20000)) << p.output();
    p.send("undo\n.\n");
    ASSERT_TRUE(p.wait_for("stat01: ", 20000)) << p.output();
    p.send("exit\nd\n");
    ASSERT_TRUE(p.wait_for("\tRNBQKBNR\n", 20000)) << p.output();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_FALSE(contains(p.output(), "move ")) << p.output();
}

TEST(GameCommands, BadArgumentsAndWordsNeverBreakTheGame) {
    auto dir = game_dir();
    const EngineRun r = run_engine(
        *dir,
        "undo\nremove\n"                          // nothing to take back
        "setboard\n"                              // missing FEN
        "setboard 8/8/8 w\n"
        "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - x y z\n"
        "level\nlevel x y z\nst\nsd -5\ntime\notim -1\nresign\nresult\nname\n"
        "e2e4e5\ne2\nz9z9\ne7e5\nxyzzy\n"        // malformed and illegal moves
        "force\ne2e4 e7e5 g1f3\n"                 // several moves on one line
        "sd 2\ngo\n"
        "d\nquit\n");
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    const std::string out = without_loader_lines(r.output);
    for (const char* word : {"e2e4e5", "e2", "z9z9", "e7e5", "xyzzy"}) {
        EXPECT_TRUE(contains(out, std::string("Error (unknown command): ") + word + "\n")) << word;
    }
    // The moves given in force mode stand, and "go" plays for Black.
    EXPECT_TRUE(contains(out, "move ")) << out;
    EXPECT_TRUE(contains(out, "\tRNBQKB_R\n")) << out;
}
