// Game commands: the handshake, game set-up and take-backs, who plays, the clock commands,
// player moves and the engine's turn.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "eval/eval.h"
#include "movegen/movegen.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/clock.h"
#include "search/search.h"

namespace {

// Three hopeless moves in a row and the engine resigns.
constexpr int RESIGN_AFTER = 3;
// How often a wait for the bitbase loader looks whether it has finished.
constexpr int LOADER_WAIT_MS = 100;

// The search object of the thread of slot 0, which runs every think.
SearchState& root_object() { return search_states[0]; }

// The loader starts after the settings file and the command line; a handshake from either
// ends once it has started and finished.
bool loader_started = false;
bool handshake_open = false;

void finish_handshake() {
    while (!bitbases_ready.load(std::memory_order_acquire)) sleep_ms(LOADER_WAIT_MS);
    print_out("feature done=1\n");
    handshake_open = false;
}

}  // namespace

void wait_for_bitbase_loader() {
    if (!loader_started) return;
    while (!bitbases_ready.load(std::memory_order_acquire)) sleep_ms(LOADER_WAIT_MS);
}

void command_protover() {
    print_out("feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 myname=\"Tarnwel %s\"\n",
              ENGINE_VERSION);
    print_out("feature done=0\n");
    handshake_open = true;
    if (loader_started) finish_handshake();
}

void start_loader_and_handshake() {
    start_bitbase_loader();
    loader_started = true;
    if (handshake_open) finish_handshake();
}

void command_st(int seconds) { clock_set_move_time(int64_t(seconds) * 1000); }

void command_sd(int depth) { clock_set_depth(depth); }

void command_time(int centiseconds) { clock_set_own_time(int64_t(centiseconds) * 10); }

void command_otim(int centiseconds) { clock_set_opponent_time(int64_t(centiseconds) * 10); }

void command_level(const char* moves, const char* base, const char* increment) {
    int64_t base_ms = 0;
    if (base && std::strchr(base, ':')) {
        const int minutes = parse_int(base);
        const int seconds = parse_int(std::strchr(base, ':') + 1);
        base_ms = int64_t(minutes) * 60000 + int64_t(seconds) * 1000;
    } else {
        base_ms = int64_t(parse_int(base)) * 60000;
    }
    // The increment may have a fraction: fast controls such as 2 s + 0.05 s.
    clock_set_level(parse_int(moves), base_ms, parse_seconds_ms(increment));
}

void command_new() {
    // A depth cap belongs to one game; the time mode stays until level or st changes it.
    clock_clear_depth();
    hash_clear_all();
    set_start_position(main_state);
    game_result = GAME_ON;
    engine_side = ENGINE_BLACK;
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
    game_result = GAME_ON;
}

void command_result(const char* result) {
    if (std::strcmp(result, "1-0") == 0) game_result = WHITE_WINS;
    else if (std::strcmp(result, "0-1") == 0) game_result = BLACK_WINS;
    else if (std::strcmp(result, "1/2-1/2") == 0) game_result = DRAWN;
    else game_result = GAME_ON;
}

// Takes back one ply when there is one since the set-up. A game longer than the game record
// has lost its oldest plies; they cannot be taken back, and the front end is told so.
static void take_back() {
    if (main_state.history_len > oldest_record(main_state)) {
        unmake_move(main_state);
    } else if (main_state.history_len > main_state.setup_len) {
        print_out("Error (cannot undo): the game record keeps only the last %d plies\n",
                  main_state.history_kept);
    }
}

void command_undo() {
    take_back();
    if (analysis_mode) analysis_search();
}

void command_remove() {
    for (int i = 0; i < 2; ++i) take_back();
    if (analysis_mode) analysis_search();
}

void command_go() {
    engine_side = EngineSide(main_state.side);
    if (analysis_mode) {
        analysis_search();
    } else if (game_result == GAME_ON) {
        engine_turn();
    }
}

void command_resign(int centipawns) {
    // A threshold of zero or below would count a level position as hopeless.
    if (centipawns <= 0) {
        print_out("Error (resign takes a positive number of centipawns): %d; the value stays %d\n",
                  centipawns, resign_value);
        return;
    }
    resign_value = centipawns;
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
    } else if (engine_side == main_state.side && game_result == GAME_ON) {
        engine_turn();
    }
}

void analysis_search() {
    game_clock.infinite = 1;
    copy_position(root_object(), main_state);
    think(root_object());
    game_clock.infinite = 0;
}

Move hash_reply(SearchState& s) {
    int score = 0, mate_threat = 0;
    Move reply = 0;
    HashBound cutoff = HASH_NONE;
    hash_probe(s.side, s.key, 0, 0, -INFINITE_SCORE, INFINITE_SCORE, score, reply, mate_threat,
               cutoff);
    if (!reply || !is_valid_move(s, reply)) return MOVE_NONE;
    // A pseudo-legal move may still expose the mover's king.
    return move_is_legal(s, reply) ? reply : MOVE_NONE;
}

static void ponder() {
    SearchState& s = root_object();
    copy_position(s, main_state);

    // The table's move for the opponent, when it is one it can play: searching after an
    // illegal one would let the engine capture a king.
    const Move predicted = hash_reply(s);
    if (predicted) {
        make_move(s, predicted);
        char text[8];
        move_to_string(predicted, text);
        print_out("pondering after move [%s]\n", text);
    } else {
        print_out("pondering for opponent...\n");
    }
    game_clock.infinite = 1;
    think(s);
    game_clock.infinite = 0;
}

void engine_turn() {
    // 1. Think on a copy of the game.
    copy_position(root_object(), main_state);
    const Move m = think(root_object());
    if (!m) {
        // No legal move (a mate or stalemate set up by the front end): the result line says
        // why, as after a move, so a front end waiting for an answer gets one.
        game_result = check_game_result(main_state);
        return;
    }

    // 2-3. Announce the move, play it, and see whether the game is over.
    char text[8];
    move_to_string(m, text);
    print_out("move %s\n", text);
    make_move(main_state, m);
    game_result = check_game_result(main_state);

    // 4. Resign counting, on the score of the search just finished (White's view).
    const int score = think_state.root_score;
    const bool hopeless = (engine_side == ENGINE_WHITE && score < -resign_value) ||
                          (engine_side == ENGINE_BLACK && score > resign_value);
    resign_count = hopeless ? resign_count + 1 : 0;
    if (resign_count == RESIGN_AFTER) {
        print_out("resign\n");
        // The game is over for the engine: a move that crossed the resignation is recorded but
        // not answered, as in force mode ("go" plays on). A front end or match runner without
        // ping would take such an answer for the first move of its next game.
        engine_side = ENGINE_NEITHER;
        return;
    }

    // 5. Think on the opponent's time until its move (or any other line) arrives.
    if (ponder_enabled && game_result == GAME_ON) ponder();
}
