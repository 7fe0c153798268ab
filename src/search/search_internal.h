// Helpers shared by the think driver, its clock, the main search and the quiescence search: the
// score scale near mate, depth units, the poll and the time.
#pragma once

#include "platform/platform.h"
#include "search/search.h"

// Depths are counted in eighths of a ply.
constexpr int ONE_PLY = 8;
// The deepest frame; a node there is scored statically.
constexpr int LAST_PLY = MAX_PLY - 1;

// Score of the side to move when it is checkmated at ply p: 40 p - 19960.
inline int mated_score(int ply) { return MATE_STEP * ply - (MATE_SCORE - MATE_STEP); }

// Depth in whole plies, rounded up (the unit of the transposition table).
inline int whole_plies(int depth) { return depth <= 0 ? 0 : (depth + ONE_PLY - 1) / ONE_PLY; }

// Input and time, on the thread of slot 0: the front end's input poll, when one is connected,
// then the clock; either may set think_state.abort.
void poll_input(SearchState& s);

// The poll of a node of either search, every poll_interval nodes on the thread of slot 0 only:
// true when it found the search stopped.
inline bool poll_due_and_stopped(SearchState& s) {
    if (s.thread_id != 0 || s.nodes <= s.next_poll) return false;
    s.next_poll += uint64_t(think_state.poll_interval);
    if (!think_state.abort.load(std::memory_order_relaxed)) poll_input(s);
    return think_state.abort.load(std::memory_order_relaxed) != 0;
}

// Nodes between two polls for a thread that searched `nodes` in `elapsed` (> 0) milliseconds
// with `threads` threads at work: about one poll per 10 ms of its speed, 500 to 100000.
unsigned poll_interval_for(uint64_t nodes, int elapsed, int threads);

// Milliseconds since the current think started.
inline int think_elapsed_ms() { return int(now_ms() - think_state.start_time); }

// The engine's view of a White's-view score: the side whose fortunes the soft time limit and
// root_trouble follow.
inline int engine_view(int white_score) {
    return engine_side != ENGINE_WHITE ? -white_score : white_score;
}

// ---------------------------------------------------------------------------------------------
// Parallel search (smp.cpp): what the main search calls at split points
// ---------------------------------------------------------------------------------------------

// A worker object is at its split node when it stands at the ply where its work began.
inline bool at_split_node(const SearchState& s) {
    return s.master != nullptr && s.search_ply == s.base_ply;
}

// Takes a free search object as the worker of `slot_index` at master's current node; false
// (nothing attached) when every object is in use. smp_lock held.
bool attach_worker(SearchState& master, int slot_index);
// Sets the stop flag of every worker of s, and first of their own workers. smp_lock held.
void stop_workers(SearchState& s);
// Adds a finished worker's counters and result into its master and takes it off the master's
// list. smp_lock and the master's lock held.
void merge_worker(SearchState& w);

// Offers the current node of s to the idle threads. Returns the object this thread goes on
// with: a worker copy of s when a split was made, s itself otherwise.
SearchState* split_point(WorkerThread& slot, SearchState& s);
// The next move of a worker at its split node, taken from the master under its lock, with the
// best result shared both ways; 0 when the node has no move left.
Move worker_next_move(SearchState& w);
// A worker failed high at its split node: every worker of the split stops (a bad split).
void stop_split(SearchState& w);
// A worker's part is over (no move left at its split node, or stopped): merges it. Returns
// the master, now this slot's object, when this was the last worker; nullptr otherwise (the
// slot is idle).
SearchState* finish_worker(WorkerThread& slot, SearchState& w);
// The root object's search ended on a pool thread: it goes back to slot 0.
void return_root(WorkerThread& slot, SearchState& s);
// The pool's idle loop. Returns the object to resume, or nullptr when search must return (the
// thread ends, or slot 0 has its root object back).
SearchState* idle_loop(WorkerThread& slot);
