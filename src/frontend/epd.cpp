// Test commands over the evaluation: "score" on the game position, and "runeval" /
// "runsearch" over every position of an EPD file (the evaluation run doubles as a colour
// symmetry test: each position is evaluated, mirrored and evaluated again).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "search/clock.h"
#include "search/search.h"

namespace {

// Positions with at most this many men (kings included) are answered by the bitbases.
constexpr int BITBASE_MEN = 5;

}  // namespace

bool epd_fen_text(char* line, char* fen, size_t size) {
    fen[0] = '\0';
    char* rest = nullptr;
    char* token = strtok_r(line, " \n\r\t", &rest);
    for (int i = 0; i < 4; ++i, token = strtok_r(nullptr, " \n\r\t", &rest)) {
        if (!token || std::strlen(fen) + std::strlen(token) + 2 > size) return false;
        std::strcat(fen, token);
        std::strcat(fen, " ");
    }
    return true;
}

void command_score() {
    // The bitbases answer where they know the position; without them (or beyond what they
    // hold) the evaluation does, rather than the library's "not found" number.
    int score = EGBB_NOT_FOUND;
    if (main_state.men_total <= BITBASE_MEN && probe_position(main_state, score)) {
        print_out("bitbase_score = %d\n", score);
        return;
    }
    print_out("score = %d\n", evaluate(main_state, EVAL_FULL));
}

void run_epd_file(const char* file_name, bool search) {
    FILE* file = std::fopen(file_name, "r");
    if (!file) {
        print_out("epd file not found!\n");
        return;
    }
    if (pv_style == 1) {
        print_out("\n   Nodes     Time    NPS        splits   bad\n"
                  "   =====     ====    ===        ======   ===\n");
    } else {
        print_out("******************************************\n");
    }

    // The game's clock does not run over a file: with a depth cap and no fixed time per move,
    // each position is searched to the cap.
    const TimeMode game_mode = game_clock.mode;
    if (search && game_mode == TIME_CLOCK && game_clock.depth_limit != NO_DEPTH_LIMIT)
        clock_set_unlimited();

    // Whole lines of any length: a piece of a long line is never taken for a position.
    char* line = nullptr;
    size_t capacity = 0;
    char fen[READ_SIZE + 8];
    int count = 0;
    while (getline(&line, &capacity, file) != -1) {
        // The line end goes; the EPD operations after the four FEN fields are ignored.
        line[std::strcspn(line, "\r\n")] = '\0';
        if (!epd_fen_text(line, fen, sizeof fen)) continue;
        if (!set_fen(main_state, fen)) continue;   // a position the engine cannot play
        ++count;
        if (!search) {
            const int sc = evaluate(main_state, EVAL_FULL);
            mirror_board(main_state);
            const int sc1 = evaluate(main_state, EVAL_FULL);
            if (sc == sc1) {
                print_out("*%d* %d\n", count, sc);
            } else {
                print_out("*****WRONG RESULT*****\n");
                print_out("[ %s ] \nsc = %6d sc1 = %6d\n", fen, sc, sc1);
                print_out("**********************\n");
            }
        } else {
            hash_clear_all();
            copy_position(search_states[0], main_state);
            think(search_states[0]);
            if (pv_style != 1) print_out("********** %d ************\n", count);
        }
    }
    game_clock.mode = game_mode;
    const bool read_error = std::ferror(file) != 0;
    std::free(line);
    std::fclose(file);
    if (read_error) print_out("epd file %s could not be read to its end\n", file_name);
    // Without a position read the game was never touched, and stays as it was.
    if (count == 0) {
        print_out("epd file %s holds no positions\n", file_name);
        return;
    }
    set_start_position(main_state);
}
