// The clock: the budget of each time mode worked by hand, the clock commands choosing and
// keeping the mode and the depth cap, and the node limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "search/clock.h"

namespace {

struct BudgetCase {
    const char* name;
    TimeMode mode;
    int moves_per_session, moves_to_go, increment, own_time, move_time, depth_limit;
    int history_len, new_position;
    int search_time, maximum_time;
};

constexpr TimeMode CLOCK = TIME_CLOCK;
constexpr int NO_CAP = NO_DEPTH_LIMIT;

// Worked by hand from the clock rules: base is the clock minus a reserve of 30 ms and a
// quarter of the clock, at most 500 ms; with a session, base / moves left (x 0.95 unless one
// is left); without, increment + base/35 but at most base/5, or base/40; a new position
// doubles the normal budget. A depth cap changes no budget.
const BudgetCase budget_cases[] = {
    {"session_of_30_at_start", CLOCK, 30, 0, 0, 60000, 0, NO_CAP, 0, 0, 1883, 29750},
    {"whole_game_no_increment", CLOCK, 0, 0, 0, 60000, 0, NO_CAP, 0, 0, 1487, 14875},
    {"nearly_empty_clock", CLOCK, 0, 0, 0, 400, 0, NO_CAP, 10, 0, 270 / 40, 270 / 4},
    {"short_clock_with_increment", CLOCK, 0, 0, 50, 2000, 0, NO_CAP, 20, 0, 50 + 1500 / 35,
     1500 / 2},
    // Six increments on the clock: a fifth of the base, less than the increment.
    {"low_clock_with_increment", CLOCK, 0, 0, 50, 300, 0, NO_CAP, 60, 0, 195 / 5, 195 / 2},
    {"clock_all_reserve", CLOCK, 0, 0, 10, 40, 0, NO_CAP, 60, 0, 0, 0},
    {"new_position_doubles", CLOCK, 30, 0, 0, 60000, 0, NO_CAP, 0, 1, 2 * 1883, 29750},
    {"increment", CLOCK, 0, 0, 2000, 60000, 0, NO_CAP, 0, 0, 2000 + 59500 / 35, 59500 / 2},
    {"last_move_of_session", CLOCK, 30, 0, 0, 60000, 0, NO_CAP, 58, 0, 59500, 59500},
    {"two_left", CLOCK, 30, 0, 0, 60000, 0, NO_CAP, 56, 0, int(29750 * 0.95), 59500 * 3 / 4},
    {"three_left", CLOCK, 30, 0, 0, 60000, 0, NO_CAP, 54, 0, int(19833 * 0.95), 59500 * 2 / 3},
    {"second_session_restarts", CLOCK, 40, 0, 0, 60000, 0, NO_CAP, 80, 0, int(1487 * 0.95),
     29750},
    {"empty_clock", CLOCK, 30, 0, 0, 0, 0, NO_CAP, 0, 0, 0, 0},
    {"depth_cap_keeps_the_budget", CLOCK, 30, 0, 0, 60000, 0, 6, 0, 0, 1883, 29750},
    // The front end's count of moves to go wins over the session's: 59500 / 10 x 0.95.
    {"moves_to_go", CLOCK, 30, 10, 0, 60000, 0, NO_CAP, 0, 0, 5652, 29750},
    {"one_move_to_go", CLOCK, 0, 1, 0, 60000, 0, NO_CAP, 40, 0, 59500, 59500},
    // A fixed time keeps 50 ms back, or a twentieth of a time shorter than 1 s.
    {"fixed_time", TIME_PER_MOVE, 30, 0, 0, 60000, 5000, NO_CAP, 0, 1, 4950, 4950},
    {"fixed_time_with_a_cap", TIME_PER_MOVE, 30, 0, 0, 100, 5000, 4, 0, 0, 4950, 4950},
    {"short_fixed_time", TIME_PER_MOVE, 30, 0, 0, 60000, 400, NO_CAP, 0, 0, 380, 380},
    {"no_fixed_time", TIME_PER_MOVE, 30, 0, 0, 60000, 0, NO_CAP, 0, 0, 0, 0},
    {"unlimited", TIME_UNLIMITED, 30, 0, 0, 60000, 0, 9, 0, 1, MAX_NUMBER, MAX_NUMBER},
};

void PrintTo(const BudgetCase& c, std::ostream* out) { *out << c.name; }

class AllocationCases : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(AllocationCases, Budget) {
    const BudgetCase& c = GetParam();
    GameClock clock;
    clock.mode = c.mode;
    clock.moves_per_session = c.moves_per_session;
    clock.moves_to_go = c.moves_to_go;
    clock.increment = c.increment;
    clock.own_time = c.own_time;
    clock.move_time = c.move_time;
    clock.depth_limit = c.depth_limit;
    allocate_time(clock, c.history_len, c.new_position);
    EXPECT_EQ(clock.search_time, c.search_time);
    EXPECT_EQ(clock.maximum_time, c.maximum_time);
}

INSTANTIATE_TEST_SUITE_P(Clock, AllocationCases, ::testing::ValuesIn(budget_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Over clocks from empty to ten minutes, with and without increment and session: the hard
// limit leaves the move's way to the front end on the clock and the budget stays within the
// hard limit; more time on the clock never gives less time to think (a jump down would make a
// player with more time play worse); with an increment, a short clock is spent slower than
// the increment comes in, so it grows back, and a long one spends the whole increment.
TEST(ClockBudget, NeverTheWholeClockAndGrowsWithTheClock) {
    constexpr int MOVE_WAY_MS = 30;
    for (int moves : {0, 1, 2, 3, 30, 40}) {
        for (int increment : {0, 10, 50, 100, 1000, 5000}) {
            for (int history : {0, 1, 57, 80}) {
                for (int new_position : {0, 1}) {
                    GameClock previous_clock;
                    for (int t = 0; t <= 600000; t += t < 3000 ? 1 : 97) {
                        GameClock clock;
                        clock.moves_per_session = moves;
                        clock.increment = increment;
                        clock.own_time = t;
                        allocate_time(clock, history, new_position);
                        ASSERT_GE(clock.search_time, 0) << t;
                        ASSERT_LE(clock.maximum_time, std::max(0, t - MOVE_WAY_MS)) << t;
                        if (!new_position) {
                            ASSERT_LE(clock.search_time, clock.maximum_time) << t;
                        }
                        if (t > 0) {
                            ASSERT_GE(clock.maximum_time, previous_clock.maximum_time) << t;
                            ASSERT_GE(clock.search_time, previous_clock.search_time) << t;
                        }
                        if (moves == 0 && increment > 0 && !new_position) {
                            if (t < 5 * increment) {
                                ASSERT_LT(clock.search_time, increment) << t;
                            }
                            if (t >= 20 * increment + 1000) {
                                ASSERT_GE(clock.search_time, increment) << t;
                            }
                        }
                        previous_clock = clock;
                    }
                }
            }
        }
    }
}

// Commands in the order a front end sends them, from the default clock.
struct ModeCase {
    const char* name;
    void (*commands)();
    TimeMode mode;
    int depth_limit;
    int search_time;   // the budget at ply 0 of a position already searched
};

const ModeCase mode_cases[] = {
    // st 3, then the time and otim that xboard sends before every move.
    {"time_and_otim_keep_the_fixed_time",
     [] {
         clock_set_move_time(3000);
         clock_set_own_time(100);
         clock_set_opponent_time(100);
     },
     TIME_PER_MOVE, NO_CAP, 2950},
    // level 40 5 0, sd 6, time, otim: 28500 / 40 x 0.95.
    {"depth_cap_holds_with_the_clock",
     [] {
         clock_set_level(40, 300000, 0);
         clock_set_depth(6);
         clock_set_own_time(29000);
         clock_set_opponent_time(29000);
     },
     CLOCK, 6, 676},
    {"depth_cap_holds_with_fixed_time",
     [] {
         clock_set_depth(6);
         clock_set_move_time(3000);
         clock_set_own_time(5);
     },
     TIME_PER_MOVE, 6, 2950},
    // 299500 / 40 x 0.95.
    {"level_after_st_is_the_clock",
     [] {
         clock_set_move_time(3000);
         clock_set_level(40, 300000, 0);
     },
     CLOCK, NO_CAP, 7112},
    {"cleared_cap",
     [] {
         clock_set_depth(6);
         clock_clear_depth();
     },
     CLOCK, NO_CAP, 1883},
    {"deepest_cap", [] { clock_set_depth(1 << 30); }, CLOCK, MAX_PLY - 1, 1883},
    // A UCI go with wtime 10000, winc 100, movestogo 5: 9500 / 5 x 0.95.
    {"moves_to_go_after_level",
     [] {
         clock_set_level(0, 10000, 100);
         clock_set_opponent_time(7000);
         clock_set_moves_to_go(5);
     },
     CLOCK, NO_CAP, 1805},
    {"level_forgets_moves_to_go",
     [] {
         clock_set_moves_to_go(5);
         clock_set_level(30, 60000, 0);
     },
     CLOCK, NO_CAP, 1883},
    {"unlimited_with_a_cap",
     [] {
         clock_set_unlimited();
         clock_set_depth(8);
         clock_set_own_time(0);
     },
     TIME_UNLIMITED, 8, MAX_NUMBER},
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class ModeCases : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeCases, ModeCapAndBudget) {
    const ModeCase& c = GetParam();
    game_clock = GameClock{};
    c.commands();
    EXPECT_EQ(game_clock.mode, c.mode);
    EXPECT_EQ(game_clock.depth_limit, c.depth_limit);
    allocate_time(game_clock, 0, 0);
    EXPECT_EQ(game_clock.search_time, c.search_time);
    game_clock = GameClock{};
}

INSTANTIATE_TEST_SUITE_P(Clock, ModeCases, ::testing::ValuesIn(mode_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(ClockNodeLimit, StopsAtTheLimitAndBringsThePollForward) {
    game_clock = GameClock{};
    clock_set_unlimited();
    allocate_time(game_clock, 0, 0);
    EXPECT_FALSE(clock_must_stop(0, 1u << 30));
    EXPECT_EQ(clock_next_poll(5000), 5000u);

    clock_set_node_limit(1000);
    EXPECT_FALSE(clock_must_stop(0, 999));
    EXPECT_TRUE(clock_must_stop(0, 1000));
    EXPECT_EQ(clock_next_poll(5000), 1000u);
    EXPECT_EQ(clock_next_poll(500), 500u);

    // Pondering and analysing are stopped by a line of input only.
    game_clock.infinite = 1;
    EXPECT_FALSE(clock_must_stop(0, 1000));
    EXPECT_EQ(clock_next_poll(5000), 5000u);
    game_clock = GameClock{};
}

// With a clock an easy move saves three quarters of the budget for later and no iteration
// starts after three quarters of the budget; at a fixed time per move nothing is saved for
// later, so the think runs to its limit.
TEST(ClockFixedTime, EasyMoveAndIterationBudgetSaveNothing) {
    game_clock = GameClock{};
    clock_set_level(0, 60000, 0);
    allocate_time(game_clock, 10, 0);
    const int budget = game_clock.search_time;
    clock_easy_move_found();
    EXPECT_EQ(game_clock.search_time, budget / 4);
    clock_easy_move_lost();
    EXPECT_TRUE(clock_iteration_budget_spent(budget));

    clock_set_move_time(2000);
    allocate_time(game_clock, 10, 0);
    EXPECT_EQ(game_clock.search_time, 1950);
    clock_easy_move_found();
    EXPECT_EQ(game_clock.search_time, 1950);
    EXPECT_FALSE(clock_iteration_budget_spent(1900));
    EXPECT_FALSE(clock_must_stop(1900, 0));
    EXPECT_TRUE(clock_must_stop(1950, 0));
    game_clock = GameClock{};
}

}  // namespace
