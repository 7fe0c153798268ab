// Start-up, the settings file, the command line and the command loop (the commands themselves
// are in the command table, commands.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/search.h"
#include "util/random.h"

GameResult game_result = GAME_ON;
int analysis_mode = 0;
int ponder_enabled = 0;
int resign_value = 600;
int resign_count = 0;
int input_is_pipe = 1;

namespace {

constexpr const char* SETTINGS_FILE = "tarnwel.ini";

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

    engine_side = ENGINE_BLACK;
    pv_style = 0;
    resign_value = 600;
    resign_count = 0;
}

bool read_settings_file() {
    static char settings[LINE_SIZE];
    bool truncated = false;
    if (!read_settings_lines(SETTINGS_FILE, settings, sizeof settings, truncated)) {
        print_out("Tarnwel.ini not found!\n");
        return false;
    }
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

int engine_main(int argc, char** argv) {
    // Without a settings file here, the run folder becomes the working directory (when there
    // is none, the settings file is reported missing below).
    enter_run_folder();
    initialize_engine();
    // "tarnwel bench [depth [threads]]" runs the bench and ends; the bench sets what it uses
    // itself, so the settings file is not read.
    if (argc > 1 && std::strcmp(argv[1], "bench") == 0) {
        int taken = 0;
        return command_bench(argv + 2, argc - 2, taken) >= 0 ? 0 : 1;
    }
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

    start_loader_and_handshake();

    // A UCI "position" lists the whole game's moves, so a UCI line keeps every word: a word
    // takes a character and a separator of the line, so the list below holds them all.
    static char input_line[INPUT_LINE_SIZE];
    static char* input_words[INPUT_LINE_SIZE / 2 + 1];
    for (;;) {
        const LineRead r = read_line(input_line);
        if (r == LineRead::END) return 0;
        if (r == LineRead::TOO_LONG) continue;
        if (uci_protocol()) split_words(input_line, input_words, INPUT_LINE_SIZE / 2);
        else tokenize(input_line, input_words);
        if (!execute_input_line(input_words)) return 0;
    }
}
