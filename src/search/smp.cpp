// Parallel search: the pool of search threads, split points, and the hand-over of search
// objects between threads.
//
// A split point is a node of the main search that idle threads help with: each helper, and the
// thread that made the split, searches on a private copy of the position (a worker object)
// and takes the node's remaining moves one at a time from the node's own object (the master),
// which stays passive meanwhile. The thread whose worker finishes last merges the results and
// goes on with the master's search, whatever thread that is; the root object finally comes
// back to slot 0, which returns to think.
//
// Locks (spin locks, acquire on taking, release on giving back), always taken in this order:
//   smp_lock            slot states and searchers, idle_count, attaching workers, stopping
//                       them, merging them and handing objects from one thread to another;
//   a master's lock     its split node's frame (picker state, move list, best score and move,
//                       window, legal_moves), its workers and worker_count;
//   its workers' locks  (only while stopping the workers of workers).
// Objects change hands only under smp_lock, so the plain fields of a search object written by
// one thread are seen by the next. A slot's state is stored with release after its searcher
// and loaded with acquire, so a thread that sees SLOT_WORKING sees its new object. Read outside
// any lock, and therefore atomic: slot states, idle_count, think_state.abort and the stop flags;
// those reads may be a moment stale, which costs at most a missed split or a little useless
// work.
//
// idle_count is the number of slots a split can take: their threads spin in the idle loop and
// nobody has given them another state since. A thread puts its slot in the count itself once
// it spins, so a split never waits for a thread that is still asleep or not yet scheduled.
// Whoever gives a counted slot another state takes it out of the count in the same step under
// smp_lock: a helper attached to a split has left the count before anyone can look again, so
// the next split attempts do not find a thread that is already taken. Every change of the
// count is made under smp_lock, which orders them (relaxed operations suffice); the search's
// unlocked relaxed read is only a hint, which split_point checks again under the lock.
#include <thread>

#include "platform/platform.h"
#include "search/search.h"
#include "search/search_internal.h"
#include "util/output.h"

WorkerThread worker_threads[MAX_THREADS];
std::atomic<int> thread_count{1};
std::atomic<int> idle_count{0};
std::atomic<int> smp_lock{0};

namespace {

// end_thread looks this often (milliseconds) whether the thread has left the search.
constexpr int SLEEP_STEP_MS = 1;

// 1 from the start of a pool thread until it has left the search for good: a slot is
// started again only once its old thread is gone, so two threads never serve one slot.
std::atomic<int> thread_running[MAX_THREADS];

// Idle threads spin so that they join a split at once. With more threads than cores a
// spinning thread would take the processor from one that works, so it then yields instead.
// It also yields after spinning a while without work (turns counts the calls of one wait):
// on a busy machine the thread whose split it waits for may be the one it keeps off the
// processor. On an idle machine a yield returns at once, so joining is hardly later.
constexpr int SPINS_BEFORE_YIELD = 2000;

inline void spin_pause(int turns) {
    static const unsigned cores = std::thread::hardware_concurrency();
    if (turns >= SPINS_BEFORE_YIELD ||
        (cores != 0 && unsigned(thread_count.load(std::memory_order_relaxed)) > cores)) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

inline SlotState slot_state(const WorkerThread& slot) {
    return slot.state.load(std::memory_order_acquire);
}

inline void set_slot_state(WorkerThread& slot, SlotState state) {
    slot.state.store(state, std::memory_order_release);
}

// Gives a slot another state (smp_lock held). A slot counted in idle_count leaves the count
// in the same step: from now on no split may take it, and its thread stops waiting. The flag
// is cleared after the state is stored (both release), so a thread that sees itself no longer
// counted (acquire) sees its new state and searcher; a slot given IDLE again is counted again
// by its thread.
inline void change_slot_state(WorkerThread& slot, SlotState state) {
    set_slot_state(slot, state);
    if (slot.counted_idle.load(std::memory_order_relaxed)) {
        slot.counted_idle.store(false, std::memory_order_release);
        idle_count.fetch_sub(1, std::memory_order_relaxed);
    }
}

// The same for a slot whose thread may be asleep: the thread blocks on its state (a futex on
// Linux) and wakes as soon as it changes, instead of looking every millisecond.
inline void wake_slot(WorkerThread& slot, SlotState state) {
    change_slot_state(slot, state);
    slot.state.notify_all();
}

void thread_main(void* arg) {
    WorkerThread& slot = *static_cast<WorkerThread*>(arg);
    const int index = slot.index;
    set_counter_lane(index);
    search(slot);
    // The last touch of shared memory by this thread.
    thread_running[index].store(0, std::memory_order_release);
}

// Starts the pool thread of a slot and waits until it runs. False when no thread can be had
// (the slot then stays not running).
bool start_thread(int index) {
    WorkerThread& slot = worker_threads[index];
    slot.index = index;
    slot.searcher.store(nullptr, std::memory_order_relaxed);
    set_slot_state(slot, SLOT_STARTED);
    thread_running[index].store(1, std::memory_order_relaxed);
    if (!platform_start_thread(thread_main, &slot)) {
        thread_running[index].store(0, std::memory_order_relaxed);
        set_slot_state(slot, SLOT_ENDED);
        return false;
    }
    while (slot_state(slot) == SLOT_STARTED) std::this_thread::yield();
    return true;
}

// Tells the thread of a slot to end and waits until it has left the search.
void end_thread(int index) {
    WorkerThread& slot = worker_threads[index];
    spin_lock(smp_lock);
    wake_slot(slot, SLOT_ENDED);
    spin_unlock(smp_lock);
    while (thread_running[index].load(std::memory_order_acquire)) sleep_ms(SLEEP_STEP_MS);
}

// Gives a worker object back (smp_lock held).
inline void release_object(SearchState& w) {
    w.in_use = 0;
    w.master = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Thread count and the pool between thinks
// ---------------------------------------------------------------------------------------------

void set_thread_count(int n) {
    int count = thread_count.load(std::memory_order_relaxed);
    if (n > count) {
        for (int i = 1; i < MAX_THREADS && count < n; ++i) {
            if (slot_state(worker_threads[i]) != SLOT_ENDED) continue;
            if (!start_thread(i)) break;
            thread_count.store(++count, std::memory_order_relaxed);
            print_note("+ Thread %d started.\n", i);
        }
    } else if (n < count) {
        for (int i = MAX_THREADS - 1; i >= 1 && n < count; --i) {
            if (slot_state(worker_threads[i]) == SLOT_ENDED) continue;
            end_thread(i);
            thread_count.store(--count, std::memory_order_relaxed);
            print_note("- Thread %d terminated.\n", i);
        }
    }
    SearchState& root = search_states[0];
    root.in_use = 1;
    root.thread_id = 0;
    worker_threads[0].searcher.store(&root, std::memory_order_relaxed);
    set_slot_state(worker_threads[0], SLOT_WORKING);
}

// The think goes on at once: a helper joins the splits from the moment it is idle. Waiting
// for the helpers here cost every think a scheduler round trip or more (on a busy machine
// tens of milliseconds, the whole budget of a blitz move), and the first iterations are too
// shallow to split anyway.
void wake_workers() {
    const int n = thread_count.load(std::memory_order_relaxed);
    spin_lock(smp_lock);
    for (int i = 1; i < n; ++i) wake_slot(worker_threads[i], SLOT_IDLE);
    spin_unlock(smp_lock);
}

void sleep_workers() {
    const int n = thread_count.load(std::memory_order_relaxed);
    spin_lock(smp_lock);
    for (int i = 1; i < n; ++i) change_slot_state(worker_threads[i], SLOT_ASLEEP);
    spin_unlock(smp_lock);
}

// ---------------------------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------------------------

bool attach_worker(SearchState& master, int slot_index) {
    SearchState* w = nullptr;
    for (SearchState& candidate : search_states) {
        if (!candidate.in_use) {
            w = &candidate;
            break;
        }
    }
    if (!w) return false;

    copy_position(*w, master);
    const int ply = master.search_ply;
    w->master = &master;
    w->thread_id = slot_index;
    w->stop.store(0, std::memory_order_relaxed);
    w->base_ply = ply;
    w->frame->pv_length = ply;
    w->frame->best_move = MOVE_NONE;
    // The root frame's place in its list, for the status line of slot 0.
    w->frames[0].move_index = master.frames[0].move_index;
    w->in_use = 1;
    w->worker_count = 0;
    for (SearchState*& child : w->workers) child = nullptr;
    w->nodes = w->qnodes = w->next_poll = 0;
    w->sel_depth = 0;
    w->ext_check = w->ext_one_reply = w->ext_recapture = w->ext_threat = w->ext_passed_pawn = 0;
    w->splits = w->bad_splits = 0;
    w->eval_count = w->lazy_count = 0;
    w->egbb_probes = 0;

    worker_threads[slot_index].searcher.store(w, std::memory_order_relaxed);
    master.workers[slot_index] = w;
    ++master.worker_count;
    return true;
}

void stop_workers(SearchState& s) {
    spin_lock(s.lock);
    const int n = thread_count.load(std::memory_order_relaxed);
    for (int i = 0; i < n; ++i) {
        SearchState* w = s.workers[i];
        if (!w) continue;
        if (w->worker_count > 0) stop_workers(*w);
        w->stop.store(1, std::memory_order_relaxed);
    }
    spin_unlock(s.lock);
}

void merge_worker(SearchState& w) {
    SearchState& m = *w.master;
    m.nodes += w.nodes;
    m.qnodes += w.qnodes;
    m.next_poll += w.next_poll;
    m.eval_count += w.eval_count;
    m.lazy_count += w.lazy_count;
    m.splits += w.splits;
    m.bad_splits += w.bad_splits;
    m.egbb_probes += w.egbb_probes;
    m.ext_check += w.ext_check;
    m.ext_one_reply += w.ext_one_reply;
    m.ext_recapture += w.ext_recapture;
    m.ext_threat += w.ext_threat;
    m.ext_passed_pawn += w.ext_passed_pawn;

    // The worker may stop anywhere below the split node; its result there is what counts.
    const int ply = m.search_ply;
    set_search_ply(w, ply);
    w.history_len = m.history_len;
    const PlyFrame& wf = *w.frame;
    PlyFrame& mf = *m.frame;
    if (wf.best_score > mf.best_score) {
        mf.best_score = wf.best_score;
        mf.best_move = wf.best_move;
        mf.hash_flag = wf.hash_flag;
        mf.alpha = wf.alpha;
        mf.beta = wf.beta;
    }
    if (wf.best_move == mf.best_move) {
        if (wf.hash_flag == HASH_EXACT) {
            for (int i = ply; i < wf.pv_length; ++i) mf.pv[i] = wf.pv[i];
            mf.pv_length = wf.pv_length;
        }
        for (int p = 0; p < MAX_PLY; ++p) {
            m.frames[p].killer1 = w.frames[p].killer1;
            m.frames[p].killer2 = w.frames[p].killer2;
        }
    }

    // The entry is found by the object, not by thread_id: a worker that split again may be
    // finished by another thread than the one it was attached for.
    for (SearchState*& entry : m.workers) {
        if (entry == &w) entry = nullptr;
    }
    --m.worker_count;
}

// ---------------------------------------------------------------------------------------------
// The main search's side of a split point
// ---------------------------------------------------------------------------------------------

SearchState* split_point(WorkerThread& slot, SearchState& s) {
    spin_lock(smp_lock);
    // The flags may have changed since the search looked at them without the lock.
    if (idle_count.load(std::memory_order_relaxed) > 0 && !s.stop.load(std::memory_order_relaxed)) {
        const int n = thread_count.load(std::memory_order_relaxed);
        int helpers = 0;
        // Only counted slots: their threads spin and join at once.
        for (int i = 0; i < n; ++i) {
            if (i != slot.index && worker_threads[i].counted_idle.load(std::memory_order_relaxed) &&
                attach_worker(s, i))
                ++helpers;
        }
        // This thread goes on with a copy too. Without an object left for it there is no
        // split: the helpers are given back before they have seen anything.
        if (helpers > 0 && !attach_worker(s, slot.index)) {
            for (int i = 0; i < n; ++i) {
                SearchState* w = s.workers[i];
                if (!w) continue;
                release_object(*w);
                s.workers[i] = nullptr;
                worker_threads[i].searcher.store(nullptr, std::memory_order_relaxed);
            }
            s.worker_count = 0;
            helpers = 0;
        }
        if (helpers > 0) {
            ++s.splits;
            for (int i = 0; i < n; ++i) {
                if (s.workers[i]) change_slot_state(worker_threads[i], SLOT_WORKING);
            }
        }
    }
    spin_unlock(smp_lock);
    return slot.searcher.load(std::memory_order_relaxed);
}

Move worker_next_move(SearchState& w) {
    SearchState& m = *w.master;
    PlyFrame& wf = *w.frame;
    spin_lock(m.lock);
    PlyFrame& mf = *m.frame;
    const Move move = next_move(m);
    if (!move) {
        spin_unlock(m.lock);
        return MOVE_NONE;
    }
    // What the move loop looks at: the picker's place and stage, the move's ordering score.
    wf.move_count = mf.move_count;
    wf.move_index = mf.move_index;
    wf.current_move = mf.current_move;
    wf.moves[mf.move_index - 1] = mf.moves[mf.move_index - 1];
    wf.scores[mf.move_index - 1] = mf.scores[mf.move_index - 1];
    wf.stage = mf.stage;
    wf.legal_moves = ++mf.legal_moves;

    // The best result so far is shared both ways.
    if (wf.best_score > mf.best_score) {
        mf.best_score = wf.best_score;
        mf.best_move = wf.best_move;
        mf.hash_flag = wf.hash_flag;
        mf.alpha = wf.alpha;
        mf.beta = wf.beta;
    } else if (wf.best_score < mf.best_score) {
        wf.best_score = mf.best_score;
        wf.hash_flag = mf.hash_flag;
        wf.alpha = mf.alpha;
        wf.beta = mf.beta;
        wf.best_move = MOVE_NONE;
    }
    spin_unlock(m.lock);
    return move;
}

void stop_split(SearchState& w) {
    spin_lock(smp_lock);
    stop_workers(*w.master);
    spin_unlock(smp_lock);
    ++w.bad_splits;
}

SearchState* finish_worker(WorkerThread& slot, SearchState& w) {
    SearchState& m = *w.master;
    spin_lock(smp_lock);
    spin_lock(m.lock);
    merge_worker(w);
    const bool last = m.worker_count == 0;
    spin_unlock(m.lock);
    release_object(w);
    if (last) {
        slot.searcher.store(&m, std::memory_order_relaxed);
        m.thread_id = slot.index;
    } else {
        slot.searcher.store(nullptr, std::memory_order_relaxed);
        if (slot_state(slot) == SLOT_WORKING) change_slot_state(slot, SLOT_IDLE);
    }
    spin_unlock(smp_lock);
    return last ? &m : nullptr;
}

void return_root(WorkerThread& slot, SearchState& s) {
    WorkerThread& main_slot = worker_threads[0];
    spin_lock(smp_lock);
    main_slot.searcher.store(&s, std::memory_order_relaxed);
    s.thread_id = 0;
    change_slot_state(main_slot, SLOT_ROOT_BACK);
    slot.searcher.store(nullptr, std::memory_order_relaxed);
    change_slot_state(slot, SLOT_IDLE);
    spin_unlock(smp_lock);
}

SearchState* idle_loop(WorkerThread& slot) {
    for (;;) {
        switch (slot_state(slot)) {
        case SLOT_STARTED:
            set_slot_state(slot, SLOT_ASLEEP);
            break;
        case SLOT_ASLEEP:
            slot.state.wait(SLOT_ASLEEP, std::memory_order_acquire);
            break;
        case SLOT_IDLE:
            // Counted only if still idle: a split or a stop may have come meanwhile. The wait
            // ends when whoever gives the slot another state takes it out of the count; it
            // looks at the flag, not the state, because the slot may be put to sleep and
            // woken again (IDLE once more) before this thread next runs.
            spin_lock(smp_lock);
            if (slot_state(slot) == SLOT_IDLE && !slot.counted_idle.load(std::memory_order_relaxed)) {
                slot.counted_idle.store(true, std::memory_order_relaxed);
                idle_count.fetch_add(1, std::memory_order_relaxed);
            }
            spin_unlock(smp_lock);
            for (int turns = 0; slot.counted_idle.load(std::memory_order_acquire);
                 turns += turns < SPINS_BEFORE_YIELD)
                spin_pause(turns);
            break;
        case SLOT_WORKING:
            return slot.searcher.load(std::memory_order_relaxed);
        case SLOT_ROOT_BACK:
            set_slot_state(slot, SLOT_WORKING);
            return nullptr;
        default:   // SLOT_ENDED
            return nullptr;
        }
    }
}
