// The clock through the protocol with the real binary: the budgets the clock commands lead to,
// a game under a one-minute clock fed like a front end feeds it, a fixed time per move, the
// time mode and the depth cap kept while time and otim come before every move, "?" and "."
// during a search, a command arriving during a search, end of input, and clock commands with
// zero, negative or absurd values.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "support/engine_game.h"

using namespace engine_game;

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Reads "[st = A, mt = B , hply = H]" from the output after the last match.
bool read_budget(EngineProcess& p, double& st, double& mt, int& hply) {
    if (!p.wait_for("[st = ")) return false;
    if (!p.wait_for("]\n")) return false;
    const std::string& out = p.output();
    const size_t at = out.rfind("[st = ");
    return std::sscanf(out.c_str() + at, "[st = %lfs, mt = %lfs , hply = %d]", &st, &mt, &hply) ==
           3;
}

struct BudgetCase {
    const char* name;
    const char* commands;
    const char* line;   // the budget line of the first move from the initial position
};

// From the initial position (ply 0, a new position: the normal budget doubled).
const BudgetCase budget_cases[] = {
    // 60000 - 500 = 59500 over 30 moves = 1983, x 0.95 = 1883, x 2; half the base at most.
    {"defaults", "", "[st = 3.77s, mt = 29.75s , hply = 0]"},
    // level after st goes back to the clock; time sets it to 50000 ms: 49500 / 40 = 1237,
    // x 0.95 = 1175, x 2; half the base at most.
    {"level_after_st", "st 10\nlevel 40 5 0\ntime 5000\n", "[st = 2.35s, mt = 24.75s , hply = 0]"},
    // A depth cap leaves the clock's budget as it is.
    {"sd_keeps_the_clock", "sd 6\n", "[st = 3.77s, mt = 29.75s , hply = 0]"},
    // 0:30 is 30000 ms: 29500 / 40 = 737, x 0.95 = 700, x 2.
    {"level_minutes_seconds", "level 40 0:30 0\n", "[st = 1.40s, mt = 14.75s , hply = 0]"},
    // 2:30 and 12 s increment: 12000 + 149500 / 35, x 2; half the base.
    {"level_increment", "level 0 2:30 12\n", "[st = 32.54s, mt = 74.75s , hply = 0]"},
    // Increments with a fraction count in full: 2500 + 59500 / 35, x 2; and at a fast control
    // 50 + 1500 / 35, x 2; half the base.
    {"level_fractional_increment", "level 0 1 2.5\n", "[st = 8.40s, mt = 29.75s , hply = 0]"},
    {"level_fast_increment", "level 0 0:02 0.05\n", "[st = 0.18s, mt = 0.75s , hply = 0]"},
    // 5 minutes, 40 moves: 299500 / 40 = 7487, x 0.95 = 7112, x 2.
    {"level_minutes", "level 40 5 0\n", "[st = 14.22s, mt = 149.75s , hply = 0]"},
    // An empty or overdrawn clock: nothing to spend.
    {"time_zero", "time 0\n", "[st = 0.00s, mt = 0.00s , hply = 0]"},
    {"time_negative", "time -100\n", "[st = 0.00s, mt = 0.00s , hply = 0]"},
    {"level_zero", "level 0 0 0\n", "[st = 0.00s, mt = 0.00s , hply = 0]"},
    {"level_negative", "level -5 -1 -3\n", "[st = 0.00s, mt = 0.00s , hply = 0]"},
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class BudgetCases : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(BudgetCases, BudgetLineAndALegalMove) {
    const BudgetCase& c = GetParam();
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    p.send(std::string("new\n") + c.commands + "go\n");
    ASSERT_TRUE(p.wait_for(c.line)) << p.output();
    // Long budgets are cut short; "?" after the move does nothing.
    p.send("?\n");
    TrackedGame game;
    const std::string move = next_move_line(p);
    EXPECT_NE(game.from_announced(move), MOVE_NONE) << move;
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, BudgetCases, ::testing::ValuesIn(budget_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(TimeProtocol, OneMinuteGameStaysInsideTheClock) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    TrackedGame game;
    std::mt19937 random(7);
    // The engine plays Black; the test keeps both clocks in centiseconds like a front end.
    int engine_cs = 6000;
    int opponent_cs = 6000;
    p.send("new\nlevel 0 1 0\n");
    for (int move = 0; move < 5; ++move) {
        const std::vector<Move> legal = game.legal();
        ASSERT_FALSE(legal.empty());
        const Move mine = legal[random() % legal.size()];
        game.play(mine);
        opponent_cs -= 10;
        p.send("time " + std::to_string(engine_cs) + "\notim " + std::to_string(opponent_cs) +
               "\n" + coordinate_text(mine) + "\n");
        const auto start = Clock::now();
        double st = 0, mt = 0;
        int hply = 0;
        ASSERT_TRUE(read_budget(p, st, mt, hply)) << p.output();
        EXPECT_EQ(hply, game.state().history_len);
        EXPECT_LE(mt * 100, engine_cs / 2.0 + 1);
        const std::string reply = next_move_line(p, engine_cs * 10);
        ASSERT_FALSE(reply.empty()) << "no move within the engine's clock";
        const int used_cs = int(ms_since(start) / 10);
        ASSERT_LT(used_cs, engine_cs);
        engine_cs -= used_cs;
        const Move m = game.from_announced(reply);
        ASSERT_NE(m, MOVE_NONE) << reply;
        game.play(m);
    }
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(TimeProtocol, FixedTimePerMove) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    TrackedGame game;
    std::mt19937 random(11);
    p.send("new\nst 1\n");
    for (int move = 0; move < 3; ++move) {
        const std::vector<Move> legal = game.legal();
        ASSERT_FALSE(legal.empty());
        const Move mine = legal[random() % legal.size()];
        game.play(mine);
        const auto start = Clock::now();
        p.send(coordinate_text(mine) + "\n");
        const std::string reply = next_move_line(p);
        // The hard limit is one second; polls come about every 100 ms of search.
        EXPECT_LT(ms_since(start), 2500);
        const Move m = game.from_announced(reply);
        ASSERT_NE(m, MOVE_NONE) << reply;
        game.play(m);
        if (game.legal().empty()) break;
    }
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

// The deepest iteration among the thinking lines of output.
int deepest_thinking_line(const std::string& output) {
    int deepest = 0;
    for (const std::string& line : thinking_lines(output))
        deepest = std::max(deepest, std::atoi(line.c_str()));
    return deepest;
}

struct CapCase {
    const char* name;
    const char* commands;   // between "new", "force" and "go"
    bool clock_mode;        // the budget line shows that the clock decides
    int cap;
    bool capped;            // the deepest iteration is the cap (else beyond it)
};

// time and otim come before every move, as a front end sends them: they neither end a fixed
// time per move nor lift a depth cap; new does lift it.
const CapCase cap_cases[] = {
    {"sd_holds_with_level_and_the_clocks", "level 40 5 0\nsd 3\ntime 30000\notim 30000\n", true,
     3, true},
    {"sd_holds_with_st_and_the_clocks", "st 1000\nsd 3\ntime 100\notim 100\n", false, 3, true},
    {"st_after_sd", "sd 4\nst 1000\n", false, 4, true},
    {"new_lifts_sd", "sd 2\nnew\n", true, 2, false},
};

void PrintTo(const CapCase& c, std::ostream* out) { *out << c.name; }

class CapCases : public ::testing::TestWithParam<CapCase> {};

TEST_P(CapCases, DeepestIterationAndTimeMode) {
    const CapCase& c = GetParam();
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    p.send(std::string("new\nforce\n") + c.commands + "go\n");
    TrackedGame game;
    const std::string move = next_move_line(p);
    EXPECT_NE(game.from_announced(move), MOVE_NONE) << p.output();
    EXPECT_EQ(contains(p.output(), "[st = "), c.clock_mode) << p.output();
    const int deepest = deepest_thinking_line(p.output());
    if (c.capped) {
        EXPECT_EQ(deepest, c.cap) << p.output();
    } else {
        EXPECT_GT(deepest, c.cap) << p.output();
    }
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, CapCases, ::testing::ValuesIn(cap_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// st 1000 stays the time per move when a front end then reports a one-second clock: the
// search is still running when "." asks (a clock of one second would have moved at once).
TEST(TimeProtocol, TimeAndOtimKeepTheFixedTimePerMove) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    p.send("new\nforce\nst 1000\ntime 100\notim 100\ngo\n");
    pause_ms(300);
    p.send(".\n");
    ASSERT_TRUE(p.wait_for("stat01: ", 20000)) << p.output();
    EXPECT_EQ(p.output().find("\nmove "), std::string::npos) << p.output();
    p.send("?\n");
    TrackedGame game;
    EXPECT_NE(game.from_announced(next_move_line(p, 20000)), MOVE_NONE) << p.output();
    EXPECT_FALSE(contains(p.output(), "[st = ")) << p.output();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(TimeProtocol, QuestionMarkMovesNow) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    // A thousand seconds for this move.
    p.send("new\nforce\nst 1000\ngo\n");
    pause_ms(300);
    p.send("?\n");
    TrackedGame game;
    const std::string move = next_move_line(p, 20000);
    EXPECT_NE(game.from_announced(move), MOVE_NONE) << p.output();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(TimeProtocol, StatusRequestsAnswerAndTheSearchGoesOn) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    p.send("new\nforce\nst 1000\ngo\n");
    pause_ms(200);
    long long nodes[2] = {0, 0};
    for (long long& n : nodes) {
        p.send(".\n");
        ASSERT_TRUE(p.wait_for("stat01: ", 20000)) << p.output();
        ASSERT_TRUE(p.wait_for("\n"));
        const std::string& out = p.output();
        int centis = 0, depth = 0, left = 0, total = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + out.rfind("stat01: "), "stat01: %d %lld %d %d %d",
                              &centis, &n, &depth, &left, &total),
                  5);
        EXPECT_EQ(total, 20);
        // 1 while the root moves are ordered (a slow start-up leaves the line waiting there).
        EXPECT_GE(depth, 1);
        pause_ms(200);
    }
    // Still searching: no move yet, and more nodes at the second request.
    EXPECT_EQ(p.output().find("\nmove "), std::string::npos);
    EXPECT_GT(nodes[1], nodes[0]);
    p.send("?\n");
    TrackedGame game;
    EXPECT_NE(game.from_announced(next_move_line(p, 20000)), MOVE_NONE);
    EXPECT_EQ(count_of(p.output(), "stat01: "), 2);
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(TimeProtocol, CommandDuringSearchRunsAfterTheMove) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    p.send("new\nforce\nst 1000\ngo\n");
    pause_ms(300);
    // "d" stops the search; the engine plays, then prints the board with its move made.
    p.send("d\n");
    TrackedGame game;
    const std::string move = next_move_line(p, 20000);
    const Move m = game.from_announced(move);
    ASSERT_NE(m, MOVE_NONE) << p.output();
    game.play(m);
    std::string board = "\n";
    for (int rank = 7; rank >= 0; --rank) {
        board += '\t';
        for (int file = 0; file < 8; ++file) board += piece_letters[game.state().board[rank * 16 + file]];
        board += '\n';
    }
    ASSERT_TRUE(p.wait_for(board, 20000)) << p.output();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(TimeProtocol, EndOfInputStopsTheSearch) {
    auto dir = engine_dir("");
    const EngineRun r = run_engine(*dir, "new\nforce\nst 1000\ngo\n", {}, 30000);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("\nmove "), std::string::npos) << r.output;
}

// Fixed depths and times that make no sense still end in a legal move; absurdly long ones are
// cut short by "?" like any other search.
TEST(TimeProtocol, ZeroNegativeAndAbsurdLimits) {
    struct Case {
        const char* commands;
        bool needs_interrupt;
    };
    const Case cases[] = {
        {"sd 0", false},
        {"sd -3", false},
        {"st 0", false},
        {"st -5", false},
        {"level 40 5 0\notim -2147483648\ntime 50", false},
        {"sd 2147483647", true},
        {"st 2147483647", true},
        {"time 2147483647", true},
        {"level 2147483647 99999999 2147483647", true},
    };
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    for (const Case& c : cases) {
        p.send(std::string("new\nforce\n") + c.commands + "\ngo\n");
        if (c.needs_interrupt) {
            pause_ms(200);
            p.send("?\n");
        }
        TrackedGame game;
        const std::string move = next_move_line(p, 30000);
        EXPECT_NE(game.from_announced(move), MOVE_NONE) << c.commands << "\n" << p.output();
    }
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

}  // namespace
