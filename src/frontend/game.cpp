// Game commands: the handshake, game set-up and take-backs, who plays, the clock commands,
// player moves and the engine's turn.
#include <cstdio>
#include <cstring>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/search.h"

namespace {

constexpr const char* ENGINE_VERSION = "2.1 KV";

}  // namespace

void command_protover() {
    print_out("feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 myname=\"Tarnwel %s\"\n",
              ENGINE_VERSION);
    print_out("feature done=0\n");
    while (!bitbases_ready.load(std::memory_order_acquire)) sleep_ms(100);
    print_out("feature done=1\n");
}

void command_st(int seconds) {
    game_clock.move_time_limit = seconds * 1000;
    game_clock.depth_limit = 70;
}

void command_sd(int depth) {
    game_clock.depth_limit = depth;
    game_clock.move_time_limit = MAX_NUMBER;
}

void command_time(int centiseconds) {
    game_clock.own_time = centiseconds * 10;
    game_clock.move_time_limit = MAX_NUMBER;
    game_clock.depth_limit = 70;
}

void command_otim(int centiseconds) {
    game_clock.opponent_time = centiseconds * 10;
    game_clock.move_time_limit = MAX_NUMBER;
    game_clock.depth_limit = 70;
}

void command_level(const char* moves, const char* base, const char* increment) {
    game_clock.moves_per_session = parse_int(moves);
    int base_ms = 0;
    if (base && std::strchr(base, ':')) {
        const int minutes = parse_int(base);
        const int seconds = parse_int(std::strchr(base, ':') + 1);
        base_ms = minutes * 60000 + seconds * 1000;
    } else {
        base_ms = parse_int(base) * 60000;
    }
    game_clock.own_time = base_ms;
    game_clock.opponent_time = base_ms;
    game_clock.increment = parse_int(increment) * 1000;
    game_clock.move_time_limit = MAX_NUMBER;
    game_clock.depth_limit = 70;
}

void command_new() {
    hash_clear_all();
    set_start_position(main_state);
    game_result = 0;
    engine_side = 1;
}

void command_setboard(char** fen_tokens, int count) {
    char fen[LINE_SIZE];
    size_t used = 0;
    for (int t = 0; t < count; ++t) {
        const size_t len = std::strlen(fen_tokens[t]);
        if (used + len + 2 > sizeof fen) break;
        std::memcpy(fen + used, fen_tokens[t], len);
        used += len;
        fen[used++] = ' ';
    }
    fen[used] = '\0';
    hash_clear_all();
    if (!set_fen(main_state, fen)) {
        print_out("tellusererror Illegal position\n");
        return;
    }
    game_result = 0;
}

void command_result(const char* result) {
    if (std::strcmp(result, "1-0") == 0) game_result = 1;
    else if (std::strcmp(result, "0-1") == 0) game_result = 2;
    else if (std::strcmp(result, "1/2-1/2") == 0) game_result = 3;
    else game_result = 0;
}

void command_undo() {
    if (main_state.history_len > main_state.setup_len) unmake_move(main_state);
    if (analysis_mode) analysis_search();
}

void command_remove() {
    for (int i = 0; i < 2; ++i) {
        if (main_state.history_len > main_state.setup_len) unmake_move(main_state);
    }
    if (analysis_mode) analysis_search();
}

void command_go() {
    engine_side = main_state.side;
    if (analysis_mode) {
        analysis_search();
    } else if (game_result == 0) {
        engine_turn();
    }
}

void command_analyze() {
    analysis_mode = 1;
    analysis_search();
}

void player_move(char* token) {
    if (!parse_move_text(token, main_state)) return;
    game_result = check_game_result(main_state);
    if (analysis_mode) {
        analysis_search();
    } else if (engine_side == main_state.side && game_result == 0) {
        engine_turn();
    }
}

void analysis_search() {
    // The search driver comes later; until then analysis does nothing.
}

void engine_turn() {
    // The search driver comes later; until then the engine does not move.
}
