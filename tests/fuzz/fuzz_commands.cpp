// libFuzzer target: any input line run through the command dispatcher, as the command loop
// runs it, keeps the engine alive and its game position consistent. Commands that only cost
// time or touch the file system (perft, long searches, table sizes, files) are replaced by a
// harmless word, and searches are limited to one ply and a few hundred nodes (after "new"
// lifts the ply cap, the node limit still ends them at once: every input stays cheap, and every
// command path still runs). An input whose first line is "uci" runs its other lines as UCI
// commands (a UCI "go" searches one ply; options that allocate, start threads or read files,
// and the commands that wait for input, are left out).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include <strings.h>

#include "frontend/frontend.h"
#include "search/clock.h"
#include "search/search.h"

namespace {

const char* const slow_or_external[] = {
    "perft", "runeval", "runsearch", "ht", "pht", "eht", "mt", "personality",
    "multi_personality", "log", "egbb_path", "quit", "protover", "st", "level", "time", "otim",
    "analyze", "hard", "sd", "bench",
};

// In UCI lines: go waits for stop when infinite or pondering, isready waits for the bitbase
// loader (never started here), and these options allocate, start threads or read files.
const char* const uci_slow_or_external[] = {
    "quit", "isready", "Hash", "Threads", "Book", "Personality", "EGBB", "bench",
};

bool initialised = false;
constexpr int FUZZ_MOVE_MS = 100;
// Enough for the root moves, a few iterations and the quiescence search; a think stops at its
// first poll past it.
constexpr uint64_t FUZZ_NODE_LIMIT = 500;

void setup() {
    // The engine talks a lot; the fuzzer's own report is what matters.
    if (!std::freopen("/dev/null", "w", stdout)) __builtin_trap();
    initialize_engine();
    log_enabled = 0;
    initialised = true;
}

// Option names match without regard to case, so UCI words are compared that way.
void replace_words(char** tokens, const char* const* words, size_t count, bool any_case) {
    for (int i = 0; tokens[i]; ++i) {
        for (size_t w = 0; w < count; ++w) {
            const bool same = any_case ? strcasecmp(tokens[i], words[w]) == 0
                                       : std::strcmp(tokens[i], words[w]) == 0;
            if (same) tokens[i] = const_cast<char*>("xboard");
        }
    }
}

// A UCI line: go becomes a one-ply search, whatever its limits.
bool run_uci_line(char* line) {
    char* tokens[MAX_TOKENS];
    tokenize(line, tokens);
    replace_words(tokens, uci_slow_or_external, std::size(uci_slow_or_external), true);
    if (tokens[0] && std::strcmp(tokens[0], "go") == 0) {
        static char depth[] = "depth", one[] = "1";
        tokens[1] = depth;
        tokens[2] = one;
        tokens[3] = nullptr;
    }
    return uci_execute(tokens);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!initialised) setup();
    char line[LINE_SIZE];
    const size_t n = size < READ_SIZE - 1 ? size : READ_SIZE - 1;
    std::memcpy(line, data, n);
    line[n] = '\0';
    // One ply; "new" clears the cap, and then the node limit ends the search (the time per
    // move only backs it up).
    clock_set_move_time(FUZZ_MOVE_MS);
    clock_set_depth(1);
    clock_set_node_limit(FUZZ_NODE_LIMIT);
    analysis_mode = 0;
    if (std::strncmp(line, "uci\n", 4) == 0) {
        // Every further line as the UCI command loop runs it. An engine speaks one protocol for
        // its whole life, but here xboard inputs change the game between UCI inputs: each UCI
        // input starts as a new game, as a front end's first position would after the handshake.
        choose_protocol(true);
        static char new_game[] = "ucinewgame";
        if (!run_uci_line(new_game)) __builtin_trap();
        char* rest = line + 4;
        while (*rest) {
            char* end = std::strchr(rest, '\n');
            if (end) *end = '\0';
            if (!run_uci_line(rest)) __builtin_trap();
            if (!board_is_ok(main_state)) __builtin_trap();
            if (!end) break;
            rest = end + 1;
        }
        choose_protocol(false);
    } else {
        char* tokens[MAX_TOKENS];
        tokenize(line, tokens);
        replace_words(tokens, slow_or_external, std::size(slow_or_external), false);
        if (!execute_commands(tokens)) __builtin_trap();
        if (!board_is_ok(main_state)) __builtin_trap();
    }
    // Long games would only exhaust the undo stack the engine already guards.
    if (main_state.history_len > 300) command_new();
    return 0;
}
