// The clock: the budget of each time mode, worked by hand.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "search/clock.h"

namespace {

struct ClockCase {
    const char* name;
    int moves_per_session, increment, own_time, move_time_limit, depth_limit;
    int history_len, new_position;
    int search_time, maximum_time;
};

// Worked by hand from the clock rules: base is the clock minus 500 ms (70 % below 501 ms);
// with a session, base / moves left (x 0.95 unless one is left); without, increment + base/35
// or base/40; a new position doubles the normal budget.
const ClockCase clock_cases[] = {
    {"session_of_30_at_start", 30, 0, 60000, MAX_NUMBER, 70, 0, 0, 1883, 29750},
    {"whole_game_no_increment", 0, 0, 60000, MAX_NUMBER, 70, 0, 0, 1487, 14875},
    {"nearly_empty_clock", 0, 0, 400, MAX_NUMBER, 70, 10, 0, 280 / 40, 280 / 4},
    {"new_position_doubles", 30, 0, 60000, MAX_NUMBER, 70, 0, 1, 2 * 1883, 29750},
    {"increment", 0, 2000, 60000, MAX_NUMBER, 70, 0, 0, 2000 + 59500 / 35, 59500 / 2},
    {"last_move_of_session", 30, 0, 60000, MAX_NUMBER, 70, 58, 0, 59500, 59500},
    {"two_left", 30, 0, 60000, MAX_NUMBER, 70, 56, 0, int(29750 * 0.95), 59500 * 3 / 4},
    {"three_left", 30, 0, 60000, MAX_NUMBER, 70, 54, 0, int(19833 * 0.95), 59500 * 2 / 3},
    {"second_session_restarts", 40, 0, 60000, MAX_NUMBER, 70, 80, 0, int(1487 * 0.95), 29750},
    {"empty_clock", 30, 0, 0, MAX_NUMBER, 70, 0, 0, 0, 0},
    {"fixed_time", 30, 0, 60000, 5000, 70, 0, 1, 5000, 5000},
    {"fixed_depth", 30, 0, 60000, MAX_NUMBER, 9, 0, 1, MAX_NUMBER, MAX_NUMBER},
};

void PrintTo(const ClockCase& c, std::ostream* out) { *out << c.name; }

class ClockCases : public ::testing::TestWithParam<ClockCase> {};

TEST_P(ClockCases, Budget) {
    const ClockCase& c = GetParam();
    GameClock clock;
    clock.moves_per_session = c.moves_per_session;
    clock.increment = c.increment;
    clock.own_time = c.own_time;
    clock.move_time_limit = c.move_time_limit;
    clock.depth_limit = c.depth_limit;
    allocate_time(clock, c.history_len, c.new_position);
    EXPECT_EQ(clock.search_time, c.search_time);
    EXPECT_EQ(clock.maximum_time, c.maximum_time);
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockCases, ::testing::ValuesIn(clock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
