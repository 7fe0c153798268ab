// Shared by the in-process search tests: a standard input that never ends (so that the input
// poll of a search finds nothing instead of end of input), a fixed personality, legal move
// lists and a brute-force mate finder that uses only the move generator and make/unmake.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "book/book.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/clock.h"
#include "search/search.h"
#include "support/rules.h"
#include "support/test_support.h"

namespace search_test {

// Standard input becomes the read end of a pipe whose write end this process keeps: a search
// polls it without finding end of input, and a test can type a line into it.
inline int idle_input_writer() {
    static int writer = -1;
    if (writer < 0) {
        int ends[2];
        if (pipe(ends) != 0) return -1;
        dup2(ends[0], 0);
        close(ends[0]);
        writer = ends[1];
    }
    return writer;
}

inline void type_line(const std::string& text) {
    const int writer = idle_input_writer();
    const ssize_t written = write(writer, text.data(), text.size());
    (void)written;
}

// Reads away whatever the last test left in standard input and in the kept line.
inline void drain_input() {
    static char line[INPUT_LINE_SIZE];
    while (input_pending()) {
        if (input_read_line(line, INPUT_LINE_SIZE) == LineRead::END) break;
    }
    kept_line_ready = 0;
    kept_line_length = 0;
}

// A personality with every scale at 100 % and typical margins, for all three phases.
inline void set_test_personality() {
    const Personality p{100, 100, 100, 100, 100, 100, 100, 100, 150};
    for (Personality& phase : personalities) phase = p;
}

// Engine tables, a 1 MB transposition table, the personality, quiet input, a fresh clock.
inline void prepare_search_tests() {
    init_engine_tables();
    hash_alloc_main(16384);
    hash_clear_all();
    set_test_personality();
    idle_input_writer();
    drain_input();
    set_thread_count(1);
    game_clock = GameClock{};
    pv_style = 0;
    engine_side = ENGINE_BLACK;
    book_enabled = 0;
}

using rules_test::coordinate_text;
using rules_test::find_legal_move;
using rules_test::legal_moves;

inline bool side_to_move_in_check(const SearchState& s) {
    return square_attacked(s, s.other_side, king_square(s, s.side));
}

inline bool is_checkmate(SearchState& s) {
    return side_to_move_in_check(s) && legal_moves(s).empty();
}

// Whether the side to move mates by force within `moves` of its own moves (full width).
inline bool mates_within(SearchState& s, int moves) {
    for (Move m : legal_moves(s)) {
        make_move(s, m);
        bool forced = false;
        const std::vector<Move> replies = legal_moves(s);
        if (replies.empty()) {
            forced = side_to_move_in_check(s);
        } else if (moves > 1) {
            forced = true;
            for (Move r : replies) {
                make_move(s, r);
                const bool mates = mates_within(s, moves - 1);
                unmake_move(s);
                if (!mates) {
                    forced = false;
                    break;
                }
            }
        }
        unmake_move(s);
        if (forced) return true;
    }
    return false;
}

}  // namespace search_test
