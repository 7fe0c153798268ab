// The clock: the time control that the clock commands set, the budget of each think, and the
// limits that the think driver and its poll test against. Times in milliseconds.
#pragma once

#include <cstdint>

#include "search/search.h"

// A depth limit no search reaches: the clock or the fixed time decides.
constexpr int NO_DEPTH_LIMIT = MAX_PLY;

// The time control and the budget of the current think (search_time, maximum_time, written
// when a think starts). Modes: fixed time per move when move_time_limit != MAX_NUMBER, fixed
// depth when depth_limit != NO_DEPTH_LIMIT, otherwise the clock. MAX_NUMBER is "no limit".
struct GameClock {
    int moves_per_session = 30;   // 0: the whole game
    int increment = 0;
    int own_time = 60000;
    int opponent_time = 60000;
    int move_time_limit = MAX_NUMBER;
    int depth_limit = NO_DEPTH_LIMIT;
    int search_time = 0;          // the budget: past it the soft limit may stop the search
    int maximum_time = 0;         // the hard limit
    int infinite = 0;             // pondering or analysing: no time stop, no book
};
extern GameClock game_clock;

// The clock commands. A negative time counts as an empty clock, one beyond MAX_NUMBER as no
// limit; every command but sd and st goes back to the clock mode.
void clock_set_level(int moves_per_session, int64_t base_ms, int64_t increment_ms);  // level
void clock_set_own_time(int64_t ms);                                                 // time
void clock_set_opponent_time(int64_t ms);                                            // otim
void clock_set_move_time(int64_t ms);                                                // st
void clock_set_depth(int depth);                                                     // sd

// The budget of the clock mode, exposed for tests: fills search_time and maximum_time from the
// clock and history_len (new_position doubles search_time).
void allocate_time(GameClock& clock, int history_len, int new_position);

// A think starts searching: its budget, and in the clock mode the budget line.
void clock_start_think(int history_len, int new_position);
// The moves were ordered and the first stands far ahead: a shorter budget; and back when it
// stops looking easy.
void clock_easy_move_found();
void clock_easy_move_lost();
// After an iteration: too little of the budget is left for another one to finish.
bool clock_iteration_budget_spent(int elapsed);
// At a poll: the think must stop now (the hard limit, or the soft limit by the root score's
// trend against the last think). Never while pondering or analysing.
bool clock_time_is_up(int elapsed);
