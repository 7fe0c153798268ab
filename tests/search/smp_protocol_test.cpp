// The parallel search through the protocol, with the real binary: the pool's lines when the
// thread count changes, a game whose searches run with 1 to 8 threads (fixed depth, fixed
// time and "?" interrupts, the count changed between moves), and "quit" or the end of input
// in the middle of a search with several threads. Every announced move is checked against the
// legal moves of the game as the test keeps it, and the engine must end cleanly (a
// ThreadSanitizer build reports races on its output and in its exit code).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "search_fixture.h"

using namespace search_test;

namespace {

// Generous for a ThreadSanitizer build; a deadlock still fails instead of hanging.
constexpr int LINE_TIMEOUT_MS = 120000;

bool is_thinking_line(const std::string& line) {
    int depth = 0, score = 0, centis = 0;
    long long nodes = 0;
    return std::sscanf(line.c_str(), "%d %d %d %lld", &depth, &score, &centis, &nodes) == 4;
}

// ---------------------------------------------------------------------------------------------
// Thread count lines
// ---------------------------------------------------------------------------------------------

struct CountCase {
    const char* name;
    const char* commands;
    const char* lines;   // printed in this order
};

const CountCase count_cases[] = {
    {"raise_then_lower", "mt 2\nmt 4\nmt 1\n",
     "+ Thread 1 started.\nprocessors [2]\n"
     "+ Thread 2 started.\n+ Thread 3 started.\nprocessors [4]\n"
     "- Thread 3 terminated.\n- Thread 2 terminated.\n- Thread 1 terminated.\nprocessors [1]\n"},
    {"capped_at_eight", "mt 12\nmt 8\n",
     "+ Thread 1 started.\n+ Thread 2 started.\n+ Thread 3 started.\n+ Thread 4 started.\n"
     "+ Thread 5 started.\n+ Thread 6 started.\n+ Thread 7 started.\nprocessors [8]\n"
     "processors [8]\n"},
    {"unchanged_and_below_one", "mt 1\nmt 3\nmt 0\n",
     "processors [1]\n+ Thread 1 started.\n+ Thread 2 started.\nprocessors [3]\n"
     "- Thread 2 terminated.\n- Thread 1 terminated.\nprocessors [1]\n"},
    {"slots_started_again", "mt 3\nmt 2\nmt 3\n",
     "+ Thread 1 started.\n+ Thread 2 started.\nprocessors [3]\n"
     "- Thread 2 terminated.\nprocessors [2]\n+ Thread 2 started.\nprocessors [3]\n"},
};

void PrintTo(const CountCase& c, std::ostream* out) { *out << c.name; }

class ThreadCountLines : public ::testing::TestWithParam<CountCase> {};

TEST_P(ThreadCountLines, InOrder) {
    const CountCase& c = GetParam();
    auto dir = engine_dir("");
    const EngineRun r = run_engine(*dir, std::string(c.commands) + "quit\n", {}, LINE_TIMEOUT_MS);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(without_loader_lines(r.output).find(c.lines), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(SmpProtocol, ThreadCountLines, ::testing::ValuesIn(count_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---------------------------------------------------------------------------------------------
// Searching with several threads
// ---------------------------------------------------------------------------------------------

// How one move of the game is searched.
struct MoveSetting {
    int threads;
    const char* limit;   // the limit command; nullptr: an analysis-depth search ended by "?"
};

const MoveSetting game_settings[] = {
    {2, "sd 7"}, {4, "sd 7"}, {8, "sd 7"}, {1, "sd 7"}, {2, nullptr}, {3, "st 1"},
    {8, nullptr}, {2, "sd 8"}, {4, nullptr}, {8, "st 1"}, {1, nullptr}, {2, "sd 7"},
};

// The engine plays both sides, each move with its own thread count and limit; the splits of
// every search are read from its statistics line.
TEST(SmpProtocol, GameWithChangingThreadCounts) {
    auto dir = default_engine_dir();
    EngineProcess p(*dir);
    auto game = make_state(start_fen);
    p.send("new\nforce\n");
    long long splits = 0;
    for (const MoveSetting& setting : game_settings) {
        p.send("mt " + std::to_string(setting.threads) + "\n");
        p.send(setting.limit ? std::string(setting.limit) + "\n" : std::string("sd 40\n"));
        p.send("go\n");
        bool interrupted = setting.limit != nullptr;
        long long search_splits = -1;
        std::string line;
        for (;;) {
            ASSERT_TRUE(p.next_line(line, LINE_TIMEOUT_MS)) << "no move with " << setting.threads
                                                             << " threads\n" << p.output();
            if (!interrupted && is_thinking_line(line)) {
                p.send("?\n");
                interrupted = true;
            }
            int lazy = 0, n = 0, bad = 0, probes = 0;
            if (std::sscanf(line.c_str(), "lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d",
                            &lazy, &n, &bad, &probes) == 4)
                search_splits = n;
            if (line.rfind("move ", 0) == 0) break;
        }
        const Move m = find_legal_move(*game, line.substr(5));
        ASSERT_NE(m, MOVE_NONE) << "illegal move " << line << " with " << setting.threads
                                << " threads";
        make_move(*game, m);
        ASSERT_GE(search_splits, 0) << "no statistics line";
        if (setting.threads == 1) {
            EXPECT_EQ(search_splits, 0);
        }
        splits += search_splits;
        // The next search is the other side's.
        p.send("force\n");
    }
    EXPECT_GT(splits, 0);
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(LINE_TIMEOUT_MS), 0) << p.output();
}

// "quit", or the end of input, in the middle of a search with several threads: the search
// stops and the engine ends at once, its pool threads still there.
struct EndCase {
    const char* name;
    int threads;
    const char* start;   // the search
    bool close_input;    // else "quit"
};

// The thinking cases search a fixed time far beyond the test's reach, so that a slow build on
// a busy machine is still searching when it reaches END_DEPTH (the clock's own budget could end
// the think first and the test would wait for a depth that never comes).
const EndCase end_cases[] = {
    {"quit_while_thinking", 4, "sd 40\nst 1000\ngo\n", false},
    {"end_of_input_while_thinking", 2, "sd 40\nst 1000\ngo\n", true},
    {"quit_while_analysing", 8, "analyze\n", false},
    {"end_of_input_while_analysing", 3, "analyze\n", true},
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

constexpr int END_DEPTH = 8;

class EndDuringSearch : public ::testing::TestWithParam<EndCase> {};

TEST_P(EndDuringSearch, EndsCleanly) {
    const EndCase& c = GetParam();
    auto dir = default_engine_dir();
    EngineProcess p(*dir);
    p.send("mt " + std::to_string(c.threads) + "\n" + c.start);
    // Deep enough that split points are being worked on.
    std::string line;
    int depth = 0;
    do {
        ASSERT_TRUE(p.next_line(line, LINE_TIMEOUT_MS)) << p.output();
    } while (!is_thinking_line(line) || std::sscanf(line.c_str(), "%d", &depth) != 1 ||
             depth < END_DEPTH);
    if (c.close_input) {
        p.close_input();
    } else {
        p.send("quit\n");
    }
    EXPECT_EQ(p.wait_exit(LINE_TIMEOUT_MS), 0) << p.output();
}

INSTANTIATE_TEST_SUITE_P(SmpProtocol, EndDuringSearch, ::testing::ValuesIn(end_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
