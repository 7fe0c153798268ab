// Input while thinking: the kept line, the line reader shared with the command loop, and the
// poll of input and time during a search.
//
// Only the thread of slot 0 (the command loop's own thread) polls, so the kept line needs no
// lock; abort_search is the one flag the other search threads read.
#include <cstring>

#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/search.h"

char kept_line[INPUT_LINE_SIZE];
int kept_line_ready = 0;
int kept_line_length = 0;

namespace {

// Polls are spaced to about one per 100 ms of this thread's speed, within these bounds.
constexpr unsigned MIN_POLL_INTERVAL = 5000;
constexpr unsigned MAX_POLL_INTERVAL = 100000;
constexpr float POLL_PERIOD_MS = 100.0f;

// Soft time limit: how far beyond search_time the search may run, by the trend of the root
// score (engine's view) against the last think.
constexpr int RISE_MARGIN = 50;          // score rose at least this much ...
constexpr int CALM_SCORE = 700;          // ... and stays within this: take twice the time
constexpr int DROP_MARGIN = 25;          // a drop below this changes nothing
float soft_limit_factor(int previous, int current) {
    const int drop = previous - current;
    if (drop <= -RISE_MARGIN && current <= CALM_SCORE && current >= -CALM_SCORE) return 2.0f;
    if (current > CALM_SCORE || drop < DROP_MARGIN) return 1.0f;
    if (drop < 75) return 1.5f;
    if (drop < 140) return 3.0f;
    if (drop < 170) return 4.0f;
    return 6.0f;
}

// Nodes per 100 ms of this thread, as the next poll interval.
void update_poll_interval(const SearchState& s, int elapsed) {
    if (elapsed == 0) return;
    const float rate = float(s.nodes) / (float(elapsed) / POLL_PERIOD_MS);
    unsigned interval = rate >= float(MAX_POLL_INTERVAL) ? MAX_POLL_INTERVAL
                        : rate > 0.0f                    ? unsigned(rate)
                                                         : 0u;
    const int threads = thread_count.load(std::memory_order_relaxed);
    if (threads != 1 && threads > 0) interval /= unsigned(threads);
    if (interval < MIN_POLL_INTERVAL) interval = MIN_POLL_INTERVAL;
    if (interval > MAX_POLL_INTERVAL) interval = MAX_POLL_INTERVAL;
    poll_interval = int(interval);
}

// Answer to ".": elapsed centiseconds, nodes, depth, moves left and total at the root, and the
// root move being searched.
void print_status(const SearchState& s, int elapsed) {
    const PlyFrame& root = s.frames[0];
    char text[8];
    move_to_string(root.current_move, text);
    print_out("stat01: %d %lld %d %d %d %s\n", elapsed / 10, static_cast<long long>(s.nodes),
              search_depth, root.move_count - root.move_index - 1, root.move_count, text);
}

}  // namespace

LineRead read_line(char* buffer) {
    if (kept_line_ready) {
        if (buffer != kept_line) std::memcpy(buffer, kept_line, INPUT_LINE_SIZE);
        kept_line_length = 0;
        kept_line_ready = 0;
    } else {
        const LineRead r = input_read_line(buffer, INPUT_LINE_SIZE);
        if (r == LineRead::END) return r;
        if (r == LineRead::TOO_LONG) {
            print_log(">(a line of more than %d bytes)\n", INPUT_LINE_SIZE - 2);
            print_out("Error (line too long): a line of more than %d bytes is ignored\n",
                      INPUT_LINE_SIZE - 2);
            return r;
        }
    }
    print_log(">%s", buffer);
    return LineRead::LINE;
}

void check_input(SearchState& s) {
    const int elapsed = int(now_ms() - search_start_time);
    update_poll_interval(s, elapsed);

    // Input: "." asks for the status and the search goes on; any other line stops the search
    // and waits in kept_line for the command loop; end of input stops it too.
    if (input_pending()) {
        const LineRead r = read_line(kept_line);
        if (r == LineRead::END) {
            abort_search.store(1, std::memory_order_relaxed);
            return;
        }
        // A dropped line is no command: the search goes on.
        if (r == LineRead::TOO_LONG) return;
        if (kept_line[0] == '.') {
            print_status(s, elapsed);
            return;
        }
        kept_line_ready = 1;
        abort_search.store(1, std::memory_order_relaxed);
        return;
    }

    // Time: never while pondering or analysing; the hard limit always; the soft limit unless
    // the best root move is in trouble.
    if (game_clock.infinite) return;
    if (elapsed >= game_clock.maximum_time) {
        abort_search.store(1, std::memory_order_relaxed);
        return;
    }
    if (root_trouble) return;
    int current = root_score;
    int previous = previous_root_score;
    if (engine_side != 0) {
        current = -current;
        previous = -previous;
    }
    const float factor = new_position ? 1.0f : soft_limit_factor(previous, current);
    if (elapsed >= int(factor * float(game_clock.search_time)))
        abort_search.store(1, std::memory_order_relaxed);
}
