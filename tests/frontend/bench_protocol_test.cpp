// The bench command inside a session, in both protocols: whatever the session has set (table
// sizes, threads, personality), the bench searches as a fresh engine does and gives the
// command line's node total; afterwards the session's game and settings are as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string DEPTH = "4";
constexpr int WAIT_MS = 120000;
// A personality far from the built-in one: a bench that used it would count other nodes.
constexpr const char* ODD_PERSONALITY =
    "futl_margin 100\nexchange_scale 150\nbishop_pair_scale 50\nking_safety_scale 200\n"
    "mobility_scale 40\npawn_structure_scale 160\npassed_pawn_scale 60\nrook_on_7th_scale 300\n"
    "lazy_margin 400\n";

// The board after 1.e4 as "d" prints it.
constexpr const char* BOARD_AFTER_E4 =
    "\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t____P___\n\t________\n\tPPPP_PPP\n"
    "\tRNBQKBNR\n";

long long command_line_total() {
    auto dir = default_engine_dir();
    const EngineRun run = run_engine(*dir, "", {"bench", DEPTH}, WAIT_MS);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    const std::vector<BenchReport> benches = parse_benches(run.output);
    EXPECT_EQ(benches.size(), 1u) << run.output;
    return benches.empty() ? -1 : benches[0].nodes_searched;
}

struct SessionCase {
    const char* name;
    std::string script;        // ends with "quit"; the bench runs once, between two "d"
    const char* before_bench;  // text that must come before the bench's lines
    std::vector<std::string> after_bench;   // texts that must come after them
};

const SessionCase session_cases[] = {
    // "bench 4 d": the bench takes only its number; "d" is the next command.
    {"xboard",
     "xboard\nforce\ne2e4\npersonality odd\nht 1\nmt 2\nd\nbench " + DEPTH + " d\nquit\n",
     BOARD_AFTER_E4,
     {BOARD_AFTER_E4}},
    {"uci",
     "uci\nsetoption name Hash value 1\nsetoption name Threads value 2\n"
     "setoption name Personality value odd\nposition startpos moves e2e4\nd\nbench " + DEPTH +
         "\nd\nuci\nquit\n",
     BOARD_AFTER_E4,
     {BOARD_AFTER_E4, "option name Hash type spin default 1 ",
      "option name Threads type spin default 2 ", "option name Personality type combo default odd"}},
};

TEST(BenchCommand, SessionGetsTheCommandLineTotalAndKeepsItsSettings) {
    const long long expected = command_line_total();
    ASSERT_GT(expected, 0);
    for (const SessionCase& c : session_cases) {
        SCOPED_TRACE(c.name);
        auto dir = default_engine_dir();
        dir->write("personality/odd.per", ODD_PERSONALITY);
        const EngineRun run = run_engine(*dir, c.script, {}, WAIT_MS);
        EXPECT_EQ(run.exit_code, 0);
        const std::vector<BenchReport> benches = parse_benches(run.output);
        ASSERT_EQ(benches.size(), 1u) << run.output;
        EXPECT_EQ(benches[0].nodes_searched, expected) << run.output;

        const size_t bench_start = run.output.find("Position 1: ");
        const size_t bench_end = run.output.find("Nodes searched: ");
        ASSERT_NE(bench_start, std::string::npos) << run.output;
        const std::string before = run.output.substr(0, bench_start);
        const std::string after = run.output.substr(bench_end);
        EXPECT_TRUE(contains(before, c.before_bench)) << run.output;
        for (const std::string& text : c.after_bench) EXPECT_TRUE(contains(after, text)) << text;
        // Thinking output stays out of the bench: only its own lines.
        const std::string bench_text = run.output.substr(bench_start, bench_end - bench_start);
        EXPECT_FALSE(contains(bench_text, "info ")) << bench_text;
        EXPECT_FALSE(contains(bench_text, "Thread")) << bench_text;
    }
}

// The odd personality is back after the bench: the score of the game position is the same.
// (pht and eht make fresh evaluation tables, which would still hold the first score.)
TEST(BenchCommand, XboardScoreAfterTheBenchIsTheSessionOne) {
    auto dir = default_engine_dir();
    dir->write("personality/odd.per", ODD_PERSONALITY);
    const EngineRun run = run_engine(*dir,
                                     "xboard\nforce\ne2e4\nscore\npersonality odd\npht 1\neht 1\n"
                                     "score\nbench " + DEPTH + "\nscore\nquit\n",
                                     {}, WAIT_MS);
    std::vector<std::string> scores;
    for (size_t at = run.output.find("score = "); at != std::string::npos;
         at = run.output.find("score = ", at + 1))
        scores.push_back(run.output.substr(at, run.output.find('\n', at) - at));
    ASSERT_EQ(scores.size(), 3u) << run.output;
    EXPECT_NE(scores[0], scores[1]) << "the odd personality scores the position alike";
    EXPECT_EQ(scores[1], scores[2]);
}

}  // namespace
