// Start-up, the settings file, the command line, the command loop and the dispatcher: the one
// place where every command word of the engine is recognised.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/search.h"
#include "util/random.h"

int game_result = 0;
int analysis_mode = 0;
int ponder_enabled = 0;
int resign_value = 600;
int resign_count = 0;
int input_is_pipe = 1;

namespace {

constexpr const char* SETTINGS_FILE = "tarnwel.ini";
const char* const help_lines[] = {
    ". -- Send a search status update while analyzing.",
    "? -- Move now.",
    "accepted -- Response to the feature command.",
    "analyze -- Enter analyze mode.",
    "book <on/off> -- Turns book usage on/off.",
    "computer -- Inform Tarnwel that the opponent is also a computer chess engine.",
    "d -- Debugging command to print the current board.",
    "easy -- Turn off pondering.",
    "egbb_cache_size -- Set the egbb (endgame bitbase) cache size in megabytes.",
    ("egbb_load_type -- Set the egbb load type:\n\t 0 = none\n\t 1 = all 3/4 men\n\t 2 = "
     "selective loading of 5 men (not implemented yet)\n\t 3 = all 5 men\n"),
    "egbb_path -- Set the egbb path.",
    "eht -- Set evaluation hash table size in megabytes.",
    "exit -- Leave analysis mode.",
    "force -- Set the engine to play neither color ('force mode'). Stop clocks.",
    "go -- Leave force mode and set the engine to play the color that is on move.",
    "hard -- Turn on pondering (thinking on the opponent's time or permanent brain).",
    "help -- Produce this listing of supported commands.",
    "history -- Debugging command to print game history.",
    "ht -- Set hash table size in megabytes.",
    "level -- level <MPS> <BASE> <INC> {Set time controls}.",
    "log -- 'log on' turns log on and 'log off' turns log off.",
    "mirror -- Debugging command to mirror the current board.",
    "moves -- Debugging command to print all possible moves for the current board.",
    "mt/cores -- Set the number of parallel threads of execution.",
    "multi_personality -- loat the personality for all three game phases.",
    "name -- Tell tarnwel who you are.",
    "new -- Reset the board to the standard chess starting position.",
    "nopost -- do not show thinking.",
    "otim -- otim N {Set a clock that belongs to the opponent in centiseconds.}",
    "perft -- perft <depth> performs a move generation count to <depth>.",
    "personality -- Set personality file for game phase 0.",
    "pht -- Set pawn hash table size in megabytes.",
    "post -- Show thinking.",
    "protover -- protover <N> {Command sent immediately after the 'xboard' command.}",
    "pvstyle -- syle for pv output.",
    "quit -- The chess engine should immediately exit.",
    "random -- This GnuChess command is ignored.",
    "rejected -- Response to the feature command.",
    "remove -- The user asks to back up full move.",
    "resign <RESIGN_VALUE> -- Sets resign value.",
    "result -- Sets the game result.",
    "runeval -- runeval <epdfile> runs the evalution function on EPD file <epdfile>.",
    "runsearch -- runsearch <epdfile> runs the engine search on EPD file <epdfile>.",
    "score -- score runs the evaluation function on the current position.",
    "sd -- sd <DEPTH> {The engine should limit its thinking to <DEPTH> ply.}",
    "setboard -- setboard <FEN> is used to set up FEN position <FEN>.",
    "st -- st <TIME> {Set time controls search time in seconds.}",
    "time -- time <N> {Set a clock that belongs to the engine in centiseconds.}",
    "undo -- The user asks to back up one half move.",
    "xboard -- Request xboard mode (the default).",
};
static_assert(sizeof help_lines / sizeof help_lines[0] == 50, "fifty help lines");

void print_help() {
    // Straight to standard output: the listing is not logged.
    for (const char* line : help_lines) std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

bool is_number(const char* token) {
    if (!token) return false;
    if (*token == '+' || *token == '-') ++token;
    return *token >= '0' && *token <= '9';
}

// Commands whose arguments are numbers: a missing one counts as 0.
int number_argument(char** tokens, int& i) {
    if (!tokens[i]) return 0;
    return parse_int(tokens[i++]);
}

}  // namespace

void initialize_engine() {
    // Streams, signals, the random generator, the log and the kind of input.
    prepare_io();
    seed_random(uint32_t(calendar_seconds()));
    next_random();
    input_is_pipe = input_is_console() ? 0 : 1;

    search_connect(check_input);
    thread_count.store(1);
    set_thread_count(1);
    spin_unlock(print_lock);

    init_delta_table();
    hash_set_defaults();
    open_book();
    init_psq_table();

    set_start_position(main_state);

    engine_side = 1;
    pv_style = 0;
    resign_value = 600;
    resign_count = 0;
}

bool read_settings_file() {
    FILE* f = std::fopen(SETTINGS_FILE, "r");
    if (!f) {
        print_out("Tarnwel.ini not found!\n");
        return false;
    }
    static char settings[LINE_SIZE];
    size_t used = 0;
    settings[0] = '\0';
    bool truncated = false;
    char line[READ_SIZE];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '/' || line[0] == '\n') continue;
        const size_t len = std::strlen(line);
        if (truncated || used + len + 1 > sizeof settings) {
            truncated = true;
            continue;
        }
        std::memcpy(settings + used, line, len + 1);
        used += len;
    }
    std::fclose(f);
    print_log("========== tarnwel.ini =======\n");
    print_log("%s", settings);
    print_log("==============================\n");
    if (truncated) {
        print_out("Warning: tarnwel.ini holds more than %d characters of commands; the rest "
                  "is ignored.\n", LINE_SIZE - 1);
    }
    char* tokens[MAX_TOKENS];
    tokenize(settings, tokens);
    return execute_commands(tokens);
}

bool execute_commands(char** tokens) {
    int i = 0;
    while (tokens[i]) {
        const char* command = tokens[i++];
        auto is = [command](const char* word) { return std::strcmp(command, word) == 0; };

        if (is("protover")) {
            if (tokens[i]) ++i;
            command_protover();
        } else if (is("xboard") || is("computer") || is("post") || is("nopost") ||
                   is("random") || is("?") || is(".")) {
            // Nothing to do: thinking lines follow pvstyle; "?" and "." act during a search.
        } else if (is("accepted") || is("rejected")) {
            if (tokens[i]) ++i;
        } else if (is("name")) {
            if (!tokens[i]) break;
            print_out("Hello %s!\n", tokens[i++]);
            if (tokens[i]) ++i;
        } else if (is("st")) {
            command_st(number_argument(tokens, i));
        } else if (is("sd")) {
            command_sd(number_argument(tokens, i));
        } else if (is("level")) {
            const char* args[3] = {nullptr, nullptr, nullptr};
            for (auto& a : args) {
                if (tokens[i]) a = tokens[i++];
            }
            command_level(args[0], args[1], args[2]);
        } else if (is("time")) {
            command_time(number_argument(tokens, i));
        } else if (is("otim")) {
            command_otim(number_argument(tokens, i));
        } else if (is("hard")) {
            ponder_enabled = 1;
        } else if (is("easy")) {
            ponder_enabled = 0;
        } else if (is("force")) {
            engine_side = 2;
        } else if (is("exit")) {
            analysis_mode = 0;
        } else if (is("result")) {
            if (!tokens[i]) break;
            command_result(tokens[i]);
            while (tokens[i]) ++i;
        } else if (is("quit")) {
            print_out("Bye Bye\n");
            return false;
        } else if (is("new")) {
            command_new();
        } else if (is("setboard")) {
            // Four FEN fields, then the two counters when they are there.
            int count = 0;
            while (count < 4 && tokens[i + count]) ++count;
            if (count < 4) break;
            if (is_number(tokens[i + count])) {
                ++count;
                if (is_number(tokens[i + count])) ++count;
            }
            command_setboard(tokens + i, count);
            i += count;
        } else if (is("undo")) {
            command_undo();
        } else if (is("remove")) {
            command_remove();
        } else if (is("go")) {
            command_go();
        } else if (is("analyze")) {
            command_analyze();
        } else if (is("ht")) {
            hash_command_ht(number_argument(tokens, i));
        } else if (is("pht")) {
            hash_command_pht(number_argument(tokens, i));
        } else if (is("eht")) {
            hash_command_eht(number_argument(tokens, i));
        } else if (is("resign")) {
            resign_value = number_argument(tokens, i);
        } else if (is("mt")) {
            int n = number_argument(tokens, i);
            if (n > MAX_THREADS) n = MAX_THREADS;
            set_thread_count(n);
            print_out("processors [%d]\n", thread_count.load());
        } else if (is("personality")) {
            if (!tokens[i]) break;
            if (!load_personality(tokens[i++], personalities[0])) return false;
            personalities[1] = personalities[0];
            personalities[2] = personalities[0];
        } else if (is("multi_personality")) {
            for (int phase = 0; phase < 3; ++phase) {
                if (!tokens[i]) break;
                if (!load_personality(tokens[i++], personalities[phase])) return false;
            }
        } else if (is("egbb_path")) {
            if (!tokens[i]) break;
            if (!set_egbb_path(tokens[i])) {
                print_out("egbb_path is longer than %d characters; the path is unchanged.\n",
                          EGBB_PATH_SIZE - 1);
            }
            ++i;
        } else if (is("egbb_cache_size")) {
            egbb_cache_size = number_argument(tokens, i);
        } else if (is("egbb_load_type")) {
            egbb_load_type = number_argument(tokens, i);
        } else if (is("book")) {
            if (tokens[i]) {
                if (std::strcmp(tokens[i], "on") == 0) book_enabled = 1;
                if (std::strcmp(tokens[i], "off") == 0) book_enabled = 0;
                ++i;
            } else {
                show_book_moves();
            }
        } else if (is("log")) {
            if (!tokens[i]) break;
            if (std::strcmp(tokens[i], "on") == 0) log_enabled = 1;
            if (std::strcmp(tokens[i], "off") == 0) log_enabled = 0;
            ++i;
        } else if (is("help")) {
            print_help();
        } else if (is("d")) {
            print_board(main_state);
        } else if (is("mirror")) {
            mirror_board(main_state);
        } else if (is("history")) {
            print_history(main_state);
        } else if (is("moves")) {
            list_moves(main_state);
        } else if (is("pvstyle")) {
            pv_style = number_argument(tokens, i);
        } else if (is("perft")) {
            const int depth = number_argument(tokens, i);
            const int64_t count = perft(main_state, depth);
            print_out("\nnodes %lld\n", static_cast<long long>(count));
        } else if (is("score")) {
            command_score();
        } else if (is("runeval")) {
            if (!tokens[i]) break;
            run_epd_file(tokens[i++], false);
        } else if (is("runsearch")) {
            if (!tokens[i]) break;
            run_epd_file(tokens[i++], true);
        } else {
            player_move(tokens[i - 1]);
        }
    }
    return true;
}

int engine_main(int argc, char** argv) {
    initialize_engine();
    if (!read_settings_file()) return 0;

    // The command line is one more command line, run after the settings file.
    static char line[LINE_SIZE];
    line[0] = '\0';
    size_t used = 0;
    for (int a = 1; a < argc; ++a) {
        const size_t len = std::strlen(argv[a]);
        if (used + 1 + len + 1 > sizeof line) {
            print_out("Warning: the command line is longer than %d characters; the rest is "
                      "ignored.\n", LINE_SIZE - 1);
            break;
        }
        line[used++] = ' ';
        std::memcpy(line + used, argv[a], len + 1);
        used += len;
    }
    char* tokens[MAX_TOKENS];
    tokenize(line, tokens);
    if (!execute_commands(tokens)) return 0;
    print_log("==============================\n");

    start_bitbase_loader();

    for (;;) {
        if (kept_line_ready) {
            std::memcpy(line, kept_line, READ_SIZE);
            kept_line_length = 0;
            kept_line_ready = 0;
        } else if (!input_read_line(line, READ_SIZE)) {
            return 0;
        }
        print_log(">%s", line);
        tokenize(line, tokens);
        if (!execute_commands(tokens)) return 0;
    }
}
