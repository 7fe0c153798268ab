// Search: the think driver, the staged move picker with history and killers, the main and
// quiescence searches, the hash tables, and the parallel search. The clock is search/clock.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "eval/eval.h"
#include "platform/platform.h"
#include "position/position.h"

// ---------------------------------------------------------------------------------------------
// Scores and limits
// ---------------------------------------------------------------------------------------------

constexpr int MATE_SCORE = 20000;
constexpr int INFINITE_SCORE = 30000;
constexpr int MAX_NUMBER = 21474836;   // "no limit" in the clock and the history table
constexpr int MATE_LIKE = 3000;        // beyond this a score is a mate or a bitbase result

// ---------------------------------------------------------------------------------------------
// Think driver
// ---------------------------------------------------------------------------------------------

// The think driver's state: when the current think started, how deep it is and what it has
// found, and what it remembers of the game between thinks. One think runs at a time, on the
// thread of slot 0, which alone writes the record (the new-position listener too runs there,
// between thinks); the worker threads read only abort.
struct ThinkState {
    int depth = 1;                  // the iteration being searched, in plies
    int64_t start_time = 0;         // of the current think, on the platform clock (ms)
    int root_score = 0;             // White's view: the best root move's score so far
    int previous_root_score = 0;    // White's view: the last think's final score
    int root_trouble = 0;           // the best move falls short of the last think: the soft
                                    // time limit waits
    int new_position = 0;           // no think since the position was set up: twice the
                                    // budget, no soft limit
    int last_book_ply = 0;          // history_len at the last book move or set-up
    int root_bitbase = 0;           // the bitbases know the root and score its moves
    std::atomic<int> abort{0};      // every search thread stops at once
    int poll_interval = 1000;       // nodes between two polls on the thread of slot 0
};
extern ThinkState think_state;

// Settings the front end fills in: the side the engine plays (the soft time limit and
// root_trouble follow its fortunes), and the thinking output's style (1: no thinking lines and
// a one-line statistics summary).
enum EngineSide : int { ENGINE_WHITE = WHITE, ENGINE_BLACK = BLACK, ENGINE_NEITHER = 2 };
extern EngineSide engine_side;
extern int pv_style;

// Start-up: the front end hands in its input poll, which the search calls on the thread of
// slot 0 every poll_interval nodes and after each iteration, with the think's elapsed time in
// ms. It returns true when it has read a line (and may have set abort): the clock waits for
// the next poll then. The think driver also registers with position to hear of every new
// position.
using InputPoll = bool (*)(SearchState& s, int elapsed);
void search_connect(InputPoll poll);

// The thinking output's protocol: xboard's thinking lines, UCI's info lines, or none (the
// bench, which prints its own lines).
enum class ThinkingProtocol { Xboard, Uci, Silent };
extern ThinkingProtocol thinking_protocol;

// The root moves a think may choose from (UCI searchmoves); none listed: every legal move.
// Set by the front end before a think.
struct RootMoveFilter {
    Move moves[MAX_MOVES];
    int count = 0;
    bool allows(Move m) const {
        if (count == 0) return true;
        for (int i = 0; i < count; ++i) {
            if (moves[i] == m) return true;
        }
        return false;
    }
};
extern RootMoveFilter root_move_filter;

// The thinking line of the root frame's principal variation: xboard's depth, score (a mate as
// 10000 minus its plies), centiseconds, nodes and line; or UCI's info line with the score's
// bound (a fail high is a lower bound, a fail low an upper bound).
void print_pv(SearchState& s, int score, HashBound bound = HASH_EXACT);
// UCI: the root move searched now, numbered from 1 (in long searches only).
void report_root_move(Move m, int number);

// Chooses a move for the position in s (a fresh copy of the game). Returns 0 when there is no
// legal move. Leaves s in an unspecified state.
Move think(SearchState& s);

// ---------------------------------------------------------------------------------------------
// Move picker, history and killers
// ---------------------------------------------------------------------------------------------

constexpr int TRIED_MARKER = -MAX_NUMBER;
constexpr int EVASION_OFFSET = MAX_NUMBER / 2;

// Shared by all threads; racing updates may lose increments (relaxed atomics keep it defined).
extern std::atomic<uint32_t> history_score[2][4096];
inline int history_index(Move m) { return sq64(move_from(m)) + 64 * sq64(move_to(m)); }

Move next_move(SearchState& s);
void pick_best(PlyFrame& f, int index, int count);
int passed_pawn_push(const SearchState& s, Move m);
// History and killer update for a quiet move that failed high at a node of `depth` eighths.
void update_history(SearchState& s, Move m, int depth);
void clear_history();

// ---------------------------------------------------------------------------------------------
// Searches
// ---------------------------------------------------------------------------------------------

void qsearch(SearchState& s);

struct WorkerThread;
void search(WorkerThread& slot);

// ---------------------------------------------------------------------------------------------
// Hash tables
// ---------------------------------------------------------------------------------------------

extern int hash_age;

// Looks the position up for a node at `ply` searched `depth` whole plies deep with the window
// (alpha, beta). cutoff becomes the bound of an entry that settles the node there, HASH_NONE
// when none does. A found entry also gives score and move and ors its mate threat into
// mate_threat; a miss leaves the three alone.
ProbeOutcome hash_probe(int side, uint64_t key, int depth, int ply, int alpha, int beta,
                        int& score, Move& move, int& mate_threat, HashBound& cutoff);
// Starts loading the bucket of a key into the cache.
void hash_prefetch(int side, uint64_t key);
void hash_store(int side, uint64_t key, int depth, int ply, HashBound bound, int score, Move move,
                int mate_threat);
// Allocation: false (old table kept) when the memory cannot be had.
bool hash_alloc_main(uint32_t buckets);
// All three tables: the transposition table and the evaluation's two.
void hash_clear_all();
void hash_set_defaults();
void hash_reset_counters();
// The size command: prints its line, or a message and keeps the old table.
void hash_command_ht(int megabytes);
// The same without a word: false (old table kept) for a size out of range or memory refused.
bool hash_resize(int megabytes);
int hash_megabytes();
int hash_max_megabytes();
// The three tables' sizes, so that a run at the start-up sizes (the bench) can put the ones in
// use back afterwards.
struct TableSizes {
    uint32_t main_buckets;   // per side table
    uint32_t pawn_entries;
    uint32_t eval_entries;
};
TableSizes hash_sizes();
// Reallocates (and so clears) the three tables; false when memory is refused for one of them,
// which then keeps its size.
bool hash_set_sizes(const TableSizes& sizes);
// Per mille of a sample of entries written by the current think (the UCI "hashfull").
int hash_full_permille();
// Hit rate for the statistics line: 100 * hits / (probes + 1).
unsigned hash_hit_rate_main();

// ---------------------------------------------------------------------------------------------
// Parallel search
// ---------------------------------------------------------------------------------------------

constexpr int MAX_THREADS = 8;
static_assert(MAX_THREADS <= COUNTER_LANES, "each search thread counts in a lane of its own");

// What the thread of a slot is doing.
enum SlotState : int {
    SLOT_STARTED = 0,
    SLOT_ASLEEP = 1,
    SLOT_IDLE = 2,        // available for splits
    SLOT_WORKING = 3,     // on its searcher
    SLOT_ENDED = 4,       // no thread runs
    SLOT_ROOT_BACK = 5,   // slot 0 only: the root search finished elsewhere, back to think
};

// A thread slot of the pool: its thread, the search object it works on, and its state.
// `counted_idle` is set while the slot is in idle_count: from the moment its thread waits in
// the idle loop until a split takes it or another state is given to it. Written only under
// smp_lock; the waiting thread reads it without the lock.
struct WorkerThread {
    std::atomic<SearchState*> searcher{nullptr};
    std::atomic<SlotState> state{SLOT_ENDED};
    std::atomic<bool> counted_idle{false};
    int index = 0;
};
extern WorkerThread worker_threads[MAX_THREADS];
extern std::atomic<int> thread_count;
// The slots whose threads wait in the idle loop and no split has taken yet (changed only
// under smp_lock; the search reads it without the lock as a hint that a split may succeed).
extern std::atomic<int> idle_count;
extern std::atomic<int> smp_lock;

void set_thread_count(int n);
// Wake the pool before the iterations of a think, and put it back to sleep afterwards.
void wake_workers();
void sleep_workers();
