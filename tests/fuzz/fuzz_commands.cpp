// libFuzzer target: any input line run through the command dispatcher, as the command loop
// runs it, keeps the engine alive and its game position consistent. Commands that only cost
// time or touch the file system (perft, long searches, table sizes, files) are replaced by a
// harmless word, and searches are limited to one ply.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "search/clock.h"
#include "search/search.h"

namespace {

const char* const slow_or_external[] = {
    "perft", "runeval", "runsearch", "ht", "pht", "eht", "mt", "personality",
    "multi_personality", "log", "egbb_path", "quit", "protover", "st", "level", "time", "otim",
    "analyze", "hard", "sd",
};

bool initialised = false;
constexpr int FUZZ_MOVE_MS = 100;

void setup() {
    // The engine talks a lot; the fuzzer's own report is what matters.
    if (!std::freopen("/dev/null", "w", stdout)) __builtin_trap();
    initialize_engine();
    log_enabled = 0;
    initialised = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!initialised) setup();
    char line[LINE_SIZE];
    const size_t n = size < READ_SIZE - 1 ? size : READ_SIZE - 1;
    std::memcpy(line, data, n);
    line[n] = '\0';
    char* tokens[MAX_TOKENS];
    tokenize(line, tokens);
    for (int i = 0; tokens[i]; ++i) {
        for (const char* word : slow_or_external) {
            if (std::strcmp(tokens[i], word) == 0) tokens[i] = const_cast<char*>("xboard");
        }
    }
    // One ply; "new" clears the cap, and then the time per move ends the search.
    clock_set_move_time(FUZZ_MOVE_MS);
    clock_set_depth(1);
    analysis_mode = 0;
    if (!execute_commands(tokens)) __builtin_trap();
    if (!board_is_ok(main_state)) __builtin_trap();
    // Long games would only exhaust the undo stack the engine already guards.
    if (main_state.history_len > 300) command_new();
    return 0;
}
