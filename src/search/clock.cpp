// The clock: time control, the budget of a think and its limits.
#include "search/clock.h"

#include <algorithm>

#include "search/search_internal.h"
#include "util/output.h"

GameClock game_clock;

namespace {

// The budget of the clock mode. A reserve stays on the clock untouched: MOVE_OVERHEAD_MS for
// the move's way to the front end and the search's stop at its next poll, and a
// CLOCK_RESERVE_DIVISOR-th of the clock for the moves still to come (on a busy machine a
// move now and then arrives tens of milliseconds late), at most RESERVE_MS. The rest, the
// base, may be spent; it grows with the clock, so more time never buys a shorter think.
constexpr int RESERVE_MS = 500;
constexpr int CLOCK_RESERVE_DIVISOR = 4;
constexpr int MOVE_OVERHEAD_MS = 30;
// With an increment a budget is never more than this share of the base: with fewer than this
// many increments to spend a think takes less than the increment and the clock grows back.
constexpr int LOW_CLOCK_DIVISOR = 5;
// A fixed time per move keeps MOVE_TIME_RESERVE_MS back, or a twentieth of a shorter time: a
// search stops at the first poll past its limit (well under a millisecond), and the front end
// counts the reply's way to it as well. The rest is spent: a move is worth no more for time
// left over.
constexpr int MOVE_TIME_RESERVE_MS = 50;
constexpr int MOVE_TIME_RESERVE_DIVISOR = 20;
// With a session: an even share of the rest per move left, a little less while more than one
// is left; the hard limit is a share of the rest by the moves left.
constexpr double SESSION_SHARE_FACTOR = 0.95;
struct Fraction {
    int numerator, denominator;
};
constexpr Fraction MAX_SHARE_TWO_LEFT = {3, 4};
constexpr Fraction MAX_SHARE_THREE_LEFT = {2, 3};
constexpr Fraction MAX_SHARE_MORE_LEFT = {1, 2};
// Without a session: the rest over this many moves (plus the increment), the hard limit the
// rest over the second number.
constexpr int INCREMENT_MOVES = 35, INCREMENT_MAX_DIVISOR = 2;
constexpr int SUDDEN_DEATH_MOVES = 40, SUDDEN_DEATH_MAX_DIVISOR = 4;
// The first think after a set-up takes this many budgets.
constexpr int NEW_POSITION_FACTOR = 2;

// sd beyond the deepest frame means the deepest search there is.
constexpr int MAX_FIXED_DEPTH = MAX_PLY - 1;
// An easy move gets this fraction of the budget.
constexpr int EASY_MOVE_DIVISOR = 4;
// No new iteration after this much of the budget.
constexpr double ITERATION_BUDGET_SHARE = 0.75;

// The soft limit: how many budgets the search may run, by the trend of the root score
// (engine's view) against the last think. A rise of at least RISE_MARGIN that stays within
// CALM_SCORE takes twice the time; a drop below DROP_MARGIN, or a score above CALM_SCORE, one
// budget; larger drops more, by the table.
constexpr int RISE_MARGIN = 50;
constexpr int CALM_SCORE = 700;
constexpr int DROP_MARGIN = 25;
constexpr float RISE_FACTOR = 2.0f;
struct DropStep {
    int below;      // drops below this ...
    float factor;   // ... get this many budgets
};
constexpr DropStep DROP_STEPS[] = {{75, 1.5f}, {140, 3.0f}, {170, 4.0f}};
constexpr float LARGEST_DROP_FACTOR = 6.0f;

int clock_ms(int64_t ms, int largest) {
    if (ms < 0) return 0;
    return ms > largest ? largest : int(ms);
}

inline int share(int ms, Fraction f) { return ms * f.numerator / f.denominator; }

float soft_limit_factor(int previous, int current) {
    const int drop = previous - current;
    if (drop <= -RISE_MARGIN && current <= CALM_SCORE && current >= -CALM_SCORE)
        return RISE_FACTOR;
    if (current > CALM_SCORE || drop < DROP_MARGIN) return 1.0f;
    for (const DropStep& step : DROP_STEPS) {
        if (drop < step.below) return step.factor;
    }
    return LARGEST_DROP_FACTOR;
}

}  // namespace

void clock_set_level(int moves_per_session, int64_t base_ms, int64_t increment_ms) {
    game_clock.mode = TIME_CLOCK;
    game_clock.moves_per_session = moves_per_session > 0 ? moves_per_session : 0;
    game_clock.moves_to_go = 0;
    game_clock.own_time = clock_ms(base_ms, MAX_NUMBER);
    game_clock.opponent_time = game_clock.own_time;
    game_clock.increment = clock_ms(increment_ms, MAX_NUMBER);
}

void clock_set_move_time(int64_t ms) {
    game_clock.mode = TIME_PER_MOVE;
    game_clock.move_time = clock_ms(ms, MAX_NUMBER);
}

void clock_set_unlimited() { game_clock.mode = TIME_UNLIMITED; }

void clock_set_own_time(int64_t ms) { game_clock.own_time = clock_ms(ms, MAX_NUMBER); }

void clock_set_opponent_time(int64_t ms) { game_clock.opponent_time = clock_ms(ms, MAX_NUMBER); }

void clock_set_increment(int64_t ms) { game_clock.increment = clock_ms(ms, MAX_NUMBER); }

void clock_set_moves_to_go(int moves) { game_clock.moves_to_go = moves > 0 ? moves : 0; }

void clock_set_depth(int depth) {
    game_clock.depth_limit = depth < MAX_FIXED_DEPTH ? depth : MAX_FIXED_DEPTH;
}

void clock_clear_depth() { game_clock.depth_limit = NO_DEPTH_LIMIT; }

void clock_set_node_limit(uint64_t nodes) { game_clock.node_limit = nodes; }

void allocate_time(GameClock& clock, int history_len, int new_position) {
    if (clock.mode == TIME_PER_MOVE) {
        const int t = clock.move_time;
        clock.search_time = clock.maximum_time =
            t - std::min(MOVE_TIME_RESERVE_MS, t / MOVE_TIME_RESERVE_DIVISOR);
        return;
    }
    if (clock.mode == TIME_UNLIMITED) {
        clock.search_time = clock.maximum_time = MAX_NUMBER;
        return;
    }
    const int t = clock.own_time;
    const int reserve = std::min(RESERVE_MS, MOVE_OVERHEAD_MS + t / CLOCK_RESERVE_DIVISOR);
    const int base = std::max(t - reserve, 0);
    const int moves = clock.moves_per_session;
    if (clock.moves_to_go > 0 || moves > 0) {
        const int left =
            clock.moves_to_go > 0 ? clock.moves_to_go : moves - (history_len / 2) % moves;
        clock.search_time = base / left;
        if (left == 1) {
            clock.maximum_time = base;
        } else {
            clock.search_time = int(clock.search_time * SESSION_SHARE_FACTOR);
            clock.maximum_time = left == 2   ? share(base, MAX_SHARE_TWO_LEFT)
                                 : left == 3 ? share(base, MAX_SHARE_THREE_LEFT)
                                             : share(base, MAX_SHARE_MORE_LEFT);
        }
    } else if (clock.increment != 0) {
        clock.search_time =
            std::min(clock.increment + base / INCREMENT_MOVES, base / LOW_CLOCK_DIVISOR);
        clock.maximum_time = base / INCREMENT_MAX_DIVISOR;
    } else {
        clock.search_time = base / SUDDEN_DEATH_MOVES;
        clock.maximum_time = base / SUDDEN_DEATH_MAX_DIVISOR;
    }
    if (new_position) clock.search_time *= NEW_POSITION_FACTOR;
}

void clock_start_think(int history_len, int new_position) {
    allocate_time(game_clock, history_len, new_position);
    if (game_clock.mode == TIME_CLOCK) {
        print_note("[st = %.2fs, mt = %.2fs , hply = %d]\n", game_clock.search_time / 1000.0,
                   game_clock.maximum_time / 1000.0, history_len);
    }
}

// Time saved on an easy move serves the moves to come; at a fixed time per move it would
// only be lost.
void clock_easy_move_found() {
    if (game_clock.mode != TIME_PER_MOVE) game_clock.search_time /= EASY_MOVE_DIVISOR;
}

void clock_easy_move_lost() {
    if (game_clock.mode != TIME_PER_MOVE) game_clock.search_time *= EASY_MOVE_DIVISOR;
}

bool clock_iteration_budget_spent(int elapsed) {
    // At a fixed time per move an unfinished iteration still may find a better move, and the
    // time it leaves would be lost.
    return game_clock.mode != TIME_PER_MOVE && !think_state.root_trouble && !game_clock.infinite &&
           elapsed >= ITERATION_BUDGET_SHARE * game_clock.search_time;
}

void clock_ponder_hit(int elapsed) {
    game_clock.search_time = std::min(MAX_NUMBER, game_clock.search_time + elapsed);
    game_clock.maximum_time = std::min(MAX_NUMBER, game_clock.maximum_time + elapsed);
    game_clock.infinite = 0;
}

bool clock_must_stop(int elapsed, uint64_t nodes) {
    if (game_clock.infinite) return false;
    if (game_clock.node_limit && nodes >= game_clock.node_limit) return true;
    if (elapsed >= game_clock.maximum_time) return true;
    // A best move in trouble may take up to the hard limit.
    if (think_state.root_trouble) return false;
    const float factor = think_state.new_position
                             ? 1.0f
                             : soft_limit_factor(engine_view(think_state.previous_root_score),
                                                 engine_view(think_state.root_score));
    return elapsed >= int(factor * float(game_clock.search_time));
}

uint64_t clock_next_poll(uint64_t next_poll) {
    const uint64_t limit = game_clock.node_limit;
    return limit && !game_clock.infinite && next_poll > limit ? limit : next_poll;
}
