// The clock: the time control that the clock commands set, the budget of each think, and the
// limits that the think driver and its poll test against. Times in milliseconds.
#pragma once

#include <cstdint>

#include "search/search.h"

// A depth cap no search reaches: no cap.
constexpr int NO_DEPTH_LIMIT = MAX_PLY;

// How the time of a think is limited. The depth cap and the node limit hold in every mode.
enum TimeMode {
    TIME_CLOCK,       // a share of the time left on the clock (level, time, otim)
    TIME_PER_MOVE,    // the same time for every move (st)
    TIME_UNLIMITED,   // no time limit: the depth cap, the node limit or a stop ends the think
};

// The time control and the budget of the current think (search_time, maximum_time, written
// when a think starts). MAX_NUMBER is "no limit".
struct GameClock {
    TimeMode mode = TIME_CLOCK;
    int moves_per_session = 30;   // 0: the whole game
    int moves_to_go = 0;          // moves to the next time control as the front end counts them;
                                  // 0: counted from the session and the game's plies
    int increment = 0;
    int own_time = 60000;
    int opponent_time = 60000;
    int move_time = 0;                   // TIME_PER_MOVE
    int depth_limit = NO_DEPTH_LIMIT;    // iterations stop at this depth
    uint64_t node_limit = 0;             // 0: none; else nodes of the thread of slot 0
    int search_time = 0;          // the budget: past it the soft limit may stop the search
    int maximum_time = 0;         // the hard limit
    int infinite = 0;             // pondering or analysing: no time or node stop, no book
};
extern GameClock game_clock;

// Setting the limits. A negative time counts as an empty clock, one beyond MAX_NUMBER as no
// limit. level and st choose the time mode; the other calls leave it as it is, so a front end
// that sends time and otim before every move keeps its fixed time per move or its depth cap.
//
// The xboard commands: level -> clock_set_level, st -> clock_set_move_time, time ->
// clock_set_own_time, otim -> clock_set_opponent_time, sd -> clock_set_depth, new ->
// clock_clear_depth. A UCI "go" starts from clock_clear_depth and clock_set_node_limit(0),
// then: wtime/btime/winc/binc -> clock_set_level(0, own time, own increment) and
// clock_set_opponent_time; movestogo -> clock_set_moves_to_go; movetime ->
// clock_set_move_time; depth -> clock_set_depth; nodes -> clock_set_node_limit; infinite, or
// depth or nodes alone -> clock_set_unlimited.
void clock_set_level(int moves_per_session, int64_t base_ms, int64_t increment_ms);
void clock_set_move_time(int64_t ms);
void clock_set_unlimited();
void clock_set_own_time(int64_t ms);
void clock_set_opponent_time(int64_t ms);
void clock_set_increment(int64_t ms);
void clock_set_moves_to_go(int moves);   // 0 or less: counted from the session
void clock_set_depth(int depth);
void clock_clear_depth();
void clock_set_node_limit(uint64_t nodes);   // 0: none

// The budget, exposed for tests: fills search_time and maximum_time from the mode, the clock
// and history_len (in the clock mode new_position doubles search_time).
void allocate_time(GameClock& clock, int history_len, int new_position);

// A think starts searching: its budget, and in the clock mode the budget line.
void clock_start_think(int history_len, int new_position);
// The moves were ordered and the first stands far ahead: a shorter budget; and back when it
// stops looking easy.
void clock_easy_move_found();
void clock_easy_move_lost();
// After an iteration: too little of the budget is left for another one to finish.
bool clock_iteration_budget_spent(int elapsed);
// A ponder search becomes a timed one (UCI ponderhit) `elapsed` ms after the think started:
// the budget it was given counts from now on.
void clock_ponder_hit(int elapsed);
// At a poll: the think must stop now (the node limit, the hard limit, or the soft limit by the
// root score's trend against the last think). Never while pondering or analysing.
bool clock_must_stop(int elapsed, uint64_t nodes);
// The node count of the next poll, scheduled at next_poll: no later than the node limit.
uint64_t clock_next_poll(uint64_t next_poll);
