// The bench: a fixed-depth search over the positions of bench/bench.epd. With one thread its
// node total is the signature of the search and the evaluation (a test pins it), so whatever
// could move it is set as a fresh engine without settings has it, and put back afterwards.
#include <cstdio>
#include <cstdlib>

#include "book/book.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/clock.h"
#include "search/search.h"

namespace {

constexpr int MAX_BENCH_DEPTH = MAX_PLY - 1;
constexpr int MS_PER_SECOND = 1000;

// What the bench changes for its run, as it was before.
struct SavedSettings {
    TableSizes tables;
    int threads;
    Personality phases[3];
    int book;
    int bitbases;
    GameClock clock;
    ThinkingProtocol thinking;
    NoteStyle notes;
    // The think driver's memory of the game: each bench position is a new set-up.
    int root_score, previous_root_score, new_position, last_book_ply;
};

SavedSettings enter_bench(int depth, int threads) {
    SavedSettings saved;
    saved.tables = hash_sizes();
    saved.threads = thread_count.load();
    for (int phase = 0; phase < 3; ++phase) saved.phases[phase] = personalities[phase];
    saved.book = book_enabled;
    saved.clock = game_clock;
    saved.thinking = thinking_protocol;
    saved.notes = note_style;
    saved.root_score = think_state.root_score;
    saved.previous_root_score = think_state.previous_root_score;
    saved.new_position = think_state.new_position;
    saved.last_book_ply = think_state.last_book_ply;

    // Only the bench's own lines are printed.
    thinking_protocol = ThinkingProtocol::Silent;
    note_style = NoteStyle::Silent;
    hash_set_defaults();
    set_thread_count(threads);
    for (Personality& p : personalities) p = DEFAULT_PERSONALITY;
    book_enabled = 0;
    // Once the loader is done nothing else writes the flag: the bench probes no bitbases.
    wait_for_bitbase_loader();
    saved.bitbases = egbb_loaded.load(std::memory_order_acquire);
    egbb_loaded.store(0, std::memory_order_release);
    clock_set_unlimited();
    clock_clear_depth();
    clock_set_depth(depth);
    clock_set_node_limit(0);
    game_clock.infinite = 0;
    // A line that comes meanwhile waits for the end of the bench: input would stop a search,
    // and so would the end of input when the bench runs from the command line.
    search_connect(nullptr);
    return saved;
}

void leave_bench(const SavedSettings& saved) {
    search_connect(check_input);
    game_clock = saved.clock;
    egbb_loaded.store(saved.bitbases, std::memory_order_release);
    book_enabled = saved.book;
    for (int phase = 0; phase < 3; ++phase) personalities[phase] = saved.phases[phase];
    set_thread_count(saved.threads);
    if (!hash_set_sizes(saved.tables))
        print_out("bench: the table sizes in use before cannot be had again\n");
    think_state.root_score = saved.root_score;
    think_state.previous_root_score = saved.previous_root_score;
    think_state.new_position = saved.new_position;
    think_state.last_book_ply = saved.last_book_ply;
    note_style = saved.notes;
    thinking_protocol = saved.thinking;
}

struct BenchTotals {
    int positions = 0;
    uint64_t nodes = 0;
    int64_t ms = 0;
    long long splits = 0, bad_splits = 0;
};

// Searches each position of the open file and prints its line.
BenchTotals search_positions(FILE* file) {
    BenchTotals totals;
    char* line = nullptr;
    size_t capacity = 0;
    char fen[READ_SIZE + 8];
    SearchState& s = search_states[0];
    while (getline(&line, &capacity, file) != -1) {
        if (!epd_fen_text(line, fen, sizeof fen) || !set_fen(s, fen)) continue;
        hash_clear_all();
        const int64_t start = now_ms();
        const Move best = think(s);
        const int64_t ms = now_ms() - start;
        ++totals.positions;
        totals.nodes += s.nodes;
        totals.ms += ms;
        totals.splits += s.splits;
        totals.bad_splits += s.bad_splits;
        char text[8] = "none";
        if (best) move_to_coordinates(best, text);
        print_out("Position %d: %llu nodes, %lld ms, best move %s\n", totals.positions,
                  static_cast<unsigned long long>(s.nodes), static_cast<long long>(ms), text);
    }
    std::free(line);
    return totals;
}

}  // namespace

int64_t run_bench(int depth, int threads) {
    const std::string path = bench_file_path();
    FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "r");
    if (!file) {
        print_out("bench: no bench positions (bench/bench.epd) beside the program\n");
        return -1;
    }
    const SavedSettings saved = enter_bench(depth, threads);
    const BenchTotals totals = search_positions(file);
    leave_bench(saved);
    std::fclose(file);
    if (totals.positions == 0) {
        print_out("bench: %s holds no positions\n", path.c_str());
        return -1;
    }

    const long long nodes = static_cast<long long>(totals.nodes);
    const long long nps = totals.ms > 0 ? nodes * MS_PER_SECOND / totals.ms : 0;
    print_out("===========================\n");
    print_out("Positions: %d, depth %d, threads %d\n", totals.positions, depth, threads);
    if (threads > 1) print_out("Splits: %lld, bad splits: %lld\n", totals.splits, totals.bad_splits);
    print_out("Total time (ms): %lld\n", static_cast<long long>(totals.ms));
    print_out("Nodes/second: %lld\n", nps);
    print_out("Nodes searched: %lld\n", nodes);
    return nodes;
}

int64_t command_bench(char** words, int count, int& taken) {
    int numbers[2] = {BENCH_DEPTH, 1};
    taken = 0;
    while (taken < count && taken < 2 && is_number(words[taken])) {
        numbers[taken] = parse_int(words[taken]);
        ++taken;
    }
    const int depth = numbers[0], threads = numbers[1];
    if (depth < 1 || depth > MAX_BENCH_DEPTH || threads < 1 || threads > MAX_THREADS) {
        print_out("bench: depth 1 to %d and threads 1 to %d\n", MAX_BENCH_DEPTH, MAX_THREADS);
        return -1;
    }
    return run_bench(depth, threads);
}
