// Test commands over the evaluation: "score" on the game position, and "runeval" /
// "runsearch" over every position of an EPD file (the evaluation run doubles as a colour
// symmetry test: each position is evaluated, mirrored and evaluated again).
#include <cstdio>
#include <cstring>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "search/search.h"

namespace {

// Positions with at most this many men (kings included) are answered by the bitbases.
constexpr int BITBASE_MEN = 5;

// The four FEN fields of an EPD line, each followed by a blank; false when there are fewer.
bool epd_fen_text(char* line, char* fen, size_t size) {
    char* tokens[MAX_TOKENS];
    if (tokenize(line, tokens) < 4) return false;
    fen[0] = '\0';
    for (int i = 0; i < 4; ++i) {
        if (std::strlen(fen) + std::strlen(tokens[i]) + 2 > size) return false;
        std::strcat(fen, tokens[i]);
        std::strcat(fen, " ");
    }
    return true;
}

}  // namespace

void command_score() {
    if (main_state.men_total <= BITBASE_MEN) {
        int score = EGBB_NOT_FOUND;
        probe_position(main_state, score);
        print_out("bitbase_score = %d\n", score);
        return;
    }
    print_out("score = %d\n", evaluate(main_state, 0));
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

    char line[READ_SIZE];
    char fen[READ_SIZE + 8];
    int count = 0;
    while (std::fgets(line, sizeof line, file)) {
        // The line end goes; the EPD operations after the four FEN fields are ignored.
        line[std::strcspn(line, "\r\n")] = '\0';
        if (!epd_fen_text(line, fen, sizeof fen)) continue;
        if (!set_fen(main_state, fen)) continue;   // a position the engine cannot play
        ++count;
        if (!search) {
            const int sc = evaluate(main_state, 0);
            mirror_board(main_state);
            const int sc1 = evaluate(main_state, 0);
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
    set_start_position(main_state);
    std::fclose(file);
}
