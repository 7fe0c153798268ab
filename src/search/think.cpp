// Think driver: prepares a search, lists and filters the root moves, answers at once for a
// single move, a book move or a decided bitbase position, sets the budget, orders the root
// moves by quiescence search and deepens one ply per iteration inside an aspiration window.
//
// think() runs these steps in order: preparation, the root shortcut, the budget, the root-move
// ordering, then iterations (each followed by the next window) while the keep-thinking test
// allows. The root frame (frame 0) is driven from here, not by the main search: its move list
// holds the legal root moves, its scores their ordering values (quiescence scores at first,
// then the node counts of the last iteration), and its pv[0] the move think returns.
#include <cstdint>
#include <cstdlib>

#include "book/book.h"
#include "eval/eval.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/clock.h"
#include "search/search.h"
#include "search/search_internal.h"
#include "util/output.h"

ThinkState think_state;
EngineSide engine_side = ENGINE_BLACK;
int pv_style = 0;
RootMoveFilter root_move_filter;

namespace {

InputPoll input_poll = nullptr;

constexpr int HASH_AGE_PERIOD = 32;
constexpr int ROOT_BITBASE_MEN = 5;
constexpr int BITBASE_DROP_LIMIT = 1000;         // root moves losing more of the value are dropped
constexpr int BOOK_PLIES_AFTER = 6;              // the book is asked this long after its last move
constexpr int ASPIRATION_START = 200;            // half-width of the first window
constexpr int ASPIRATION_WIDEN = 200;            // a failing side is widened by this
constexpr int ASPIRATION_NARROW = 50;            // half-width after an exact iteration
constexpr int EASY_MOVE_MARGIN = 175;            // first ordered move ahead by more: easy
constexpr int EASY_MOVE_DROP = 60;               // the easy move's score falling by this much
constexpr int TROUBLE_DROP = 25;                 // best move this far below the last think
constexpr int WINNING_SCORE = 2000;              // never in trouble above this
// Polls are spaced to about one per POLL_PERIOD_MS of this thread's speed, within these bounds.
// A line that arrives during a ponder search (the front end's "time" before the opponent's
// move) waits for the next poll, and at fast time controls the clock left may be 10 ms: at
// one poll per 100 ms the engine lost on time while noticing the move. The floor is low because
// on a crowded machine a thread may search only 50k nodes/s: 5000 nodes between polls then let
// a 30 ms hard limit run to 100 ms and more. A poll costs about a microsecond.
constexpr int FIRST_POLL_INTERVAL = 1000;
constexpr unsigned MIN_POLL_INTERVAL = 500;
constexpr unsigned MAX_POLL_INTERVAL = 100000;
constexpr float POLL_PERIOD_MS = 10.0f;
// The root frame's own resume point: any but RESUME_NULL_MOVE, which would mark its children
// as replies to a null move.
constexpr ResumePoint ROOT_SEARCH_STATE = RESUME_FULL_WINDOW;

// The aspiration window of the next iteration.
struct Window {
    int alpha, beta;
};

// The first root move after the ordering when it stands far ahead of the others, while it
// keeps looking easy.
struct EasyMove {
    Move move = MOVE_NONE;
    int value = 0;   // its quiescence score
};

inline bool aborted() { return think_state.abort.load(std::memory_order_relaxed) != 0; }

// White's view of a score of the side to move.
inline int white_view(const SearchState& s, int score) { return s.side == WHITE ? score : -score; }

// Selection sort of the root list, highest value first, the first of equal values first.
void sort_root_moves(PlyFrame& f) {
    for (int i = 0; i < f.move_count; ++i) pick_best(f, i, f.move_count);
}

// ---------------------------------------------------------------------------------------------
// 1. Preparation
// ---------------------------------------------------------------------------------------------

// The search object's counters, killers and history, and the record's state of this think.
void prepare_think(SearchState& s) {
    set_search_ply(s, 0);
    s.stop.store(0, std::memory_order_relaxed);
    s.nodes = 0;
    s.qnodes = 0;
    s.sel_depth = 0;
    s.eval_count = 0;
    s.lazy_count = 0;
    s.splits = 0;
    s.bad_splits = 0;
    s.egbb_probes = 0;
    s.next_poll = 0;
    s.thread_id = 0;
    s.master = nullptr;
    worker_threads[0].searcher.store(&s, std::memory_order_release);
    think_state.depth = 1;
    think_state.poll_interval = FIRST_POLL_INTERVAL;
    think_state.abort.store(0, std::memory_order_relaxed);

    think_state.start_time = now_ms();
    hash_age = s.history_len % HASH_AGE_PERIOD;
    think_state.root_bitbase =
        egbb_loaded.load(std::memory_order_acquire) && s.men_total <= ROOT_BITBASE_MEN;

    hash_reset_counters();
    init_psq_table();

    for (PlyFrame& f : s.frames) {
        f.killer1 = MOVE_NONE;
        f.killer2 = MOVE_NONE;
        f.best_move = MOVE_NONE;
        f.hash_move = MOVE_NONE;
    }
    clear_history();
}

// ---------------------------------------------------------------------------------------------
// 2. Root shortcut
// ---------------------------------------------------------------------------------------------

// Lists the legal root moves in frame 0, with their bitbase values while the bitbases know
// every reply; drops moves that throw a bitbase win away.
void list_root_moves(SearchState& s, int root_bitbase_score) {
    PlyFrame& f = s.frames[0];
    f.move_count = 0;
    generate_legal(s);
    int kept = 0;
    for (int i = 0; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        if (!root_move_filter.allows(m)) continue;
        int value = 0;
        if (think_state.root_bitbase) {
            make_move(s, m);
            int probed = 0;
            const bool known = probe_position(s, probed);
            unmake_move(s);
            if (known) {
                value = -probed;
                if (value < root_bitbase_score - BITBASE_DROP_LIMIT) continue;
            } else {
                think_state.root_bitbase = 0;
            }
        }
        f.moves[kept] = m;
        f.scores[kept] = value;
        ++kept;
    }
    f.move_count = kept;
}

// Returns m as the only move of the line, printed with the last think's score.
Move answer_at_once(SearchState& s, Move m) {
    PlyFrame& f = s.frames[0];
    f.pv[0] = m;
    f.pv_length = 1;
    print_pv(s, white_view(s, think_state.previous_root_score));
    return m;
}

// Lists the root moves, and answers without a search when there is no move or only one, the
// bitbases see no win (their best move), or the book has a move. True when `answer` is final.
bool root_shortcut(SearchState& s, Move& answer) {
    PlyFrame& root = s.frames[0];
    int root_bitbase_score = 0;
    if (think_state.root_bitbase) {
        int probed = 0;
        // A root the bitbases do not know has no value to measure the moves against: with a
        // score of 0, captures into won or lost endings would be dropped as losing.
        if (probe_position(s, probed))
            root_bitbase_score = probed;
        else
            think_state.root_bitbase = 0;
    }

    list_root_moves(s, root_bitbase_score);
    if (think_state.root_bitbase) {
        sort_root_moves(root);
        // No winning move: the best bitbase move is played at once.
        if (root.move_count > 0 && root.scores[0] <= 0) {
            root.move_count = 1;
            think_state.previous_root_score = white_view(s, root.scores[0]);
        }
    }
    if (root.move_count == 0) {
        print_note("no moves\n");
        answer = MOVE_NONE;
        return true;
    }
    if (root.move_count == 1) {
        answer = answer_at_once(s, root.moves[0]);
        return true;
    }
    if (book_enabled && s.history_len <= think_state.last_book_ply + BOOK_PLIES_AFTER &&
        !game_clock.infinite) {
        const Move m = probe_book(s);
        if (m) {
            think_state.last_book_ply = s.history_len;
            answer = answer_at_once(s, m);
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// 3. Root-move ordering
// ---------------------------------------------------------------------------------------------

// Orders the root moves by the quiescence score after each (unless the bitbases scored them).
// A stop puts the moves scored so far, best first, ahead of the others; false then.
bool order_root_moves(SearchState& s) {
    PlyFrame& f = s.frames[0];
    if (think_state.root_bitbase) return true;
    int scored = 0;
    for (; scored < f.move_count; ++scored) {
        const int i = scored;
        // What "." reports meanwhile.
        f.move_index = i;
        f.current_move = f.moves[i];
        make_move(s, f.moves[i]);
        step_up(s);
        PlyFrame& c = *s.frame;
        c.alpha = -INFINITE_SCORE;
        c.beta = INFINITE_SCORE;
        c.depth = 0;
        c.qcheck_depth = ONE_PLY;
        c.lazy_mode = 0;
        qsearch(s);
        step_down(s);
        unmake_move(s);
        if (aborted()) break;
        f.scores[i] = -c.best_score;
    }
    for (int i = scored; i < f.move_count; ++i) f.scores[i] = -INFINITE_SCORE;
    sort_root_moves(f);
    return scored == f.move_count;
}

// The ordered first move is easy when it stands far ahead: it gets a shorter budget.
EasyMove find_easy_move(const PlyFrame& root) {
    EasyMove easy;
    if (root.scores[0] > root.scores[1] + EASY_MOVE_MARGIN && !game_clock.infinite) {
        clock_easy_move_found();
        print_note("looks easy...\n");
        easy.move = root.moves[0];
        easy.value = root.scores[0];
    }
    return easy;
}

// ---------------------------------------------------------------------------------------------
// 4. One iteration
// ---------------------------------------------------------------------------------------------

// Runs the main search on the child of a root move with the given window.
int search_root_child(SearchState& s, int alpha, int beta, NodeType node_type) {
    PlyFrame& c = s.frames[1];
    c.alpha = alpha;
    c.beta = beta;
    c.node_type = node_type;
    c.search_state = RESUME_NULL_MOVE;
    search(worker_threads[0]);
    return -c.best_score;
}

// The root frame before the iteration of depth d: no move searched yet.
void reset_root_frame(PlyFrame& root, int d, const Window& window) {
    root.depth = ONE_PLY * d;
    root.alpha = window.alpha;
    root.beta = window.beta;
    root.best_score = -INFINITE_SCORE;
    root.best_move = MOVE_NONE;
    root.hash_flag = HASH_UPPER;
    root.pv_length = 0;
    root.hash_move = MOVE_NONE;
    root.mate_threat = 0;
    root.legal_moves = 0;
    root.node_type = PV_NODE;
    root.child_type = PV_NODE;
    root.eval_flags = EVAL_NO_LAZY_BASE;
    root.extended = 0;
    root.reduction = 0;
}

// The first root move, or a better one, with its score: the root's result, its line and the
// trouble flag (the move falls short of alpha or of the last think, and does not win).
void note_best_root_move(SearchState& s, Move m, int score, const PlyFrame& child) {
    PlyFrame& root = s.frames[0];
    think_state.root_score = white_view(s, score);
    const int mine = engine_view(think_state.root_score);
    think_state.root_trouble =
        (mine > WINNING_SCORE ||
         (score > root.alpha && mine > engine_view(think_state.previous_root_score) - TROUBLE_DROP))
            ? 0
            : 1;
    root.best_score = score;
    root.best_move = m;
    root.pv[0] = m;
    if (score < root.beta) {
        for (int k = 1; k < child.pv_length; ++k) root.pv[k] = child.pv[k];
        root.pv_length = child.pv_length;
    } else {
        root.pv_length = 1;
        root.hash_flag = HASH_LOWER;
    }
    const HashBound bound = score >= root.beta    ? HASH_LOWER
                            : score <= root.alpha ? HASH_UPPER
                                                  : HASH_EXACT;
    print_pv(s, root.best_score, bound);
}

// Searches every root move at depth d inside the window (the first with it, the others with a
// null window and again with it when they land inside), stores and prints the result and
// reorders the moves for the next iteration. False when the search was stopped: nothing of
// the iteration is then used.
bool search_iteration(SearchState& s, int d, const Window& window) {
    PlyFrame& root = s.frames[0];
    probe_depth = think_state.root_bitbase ? d : 2 * d / 3;
    reset_root_frame(root, d, window);

    bool failed_high = false;
    for (int i = 0; i < root.move_count; ++i) {
        const Move m = root.moves[i];
        root.move_index = i;
        root.current_move = m;
        report_root_move(m, i + 1);
        ++root.legal_moves;
        const uint64_t nodes_before = s.nodes;
        make_move(s, m);
        step_up(s);
        PlyFrame& child = *s.frame;
        child.extended = 0;
        child.reduction = 0;
        child.depth = ONE_PLY * d - ONE_PLY;

        int score;
        if (i == 0) {
            score = search_root_child(s, -root.beta, -root.alpha, PV_NODE);
        } else {
            score = search_root_child(s, -root.alpha - 1, -root.alpha, CUT_NODE);
            if (!aborted() && score > root.alpha && score < root.beta)
                score = search_root_child(s, -root.beta, -root.alpha, PV_NODE);
        }
        // A stopped search leaves s wherever it was.
        if (aborted()) return false;
        step_down(s);
        unmake_move(s);
        // The move's value for the next iteration: its share of the work. Kept below the
        // mark of the best move, which must stay first.
        const uint64_t spent = s.nodes - nodes_before;
        root.scores[i] = spent < uint64_t(MAX_NUMBER) ? int(spent) : MAX_NUMBER - 1;

        if (i > 0 && score <= root.alpha) continue;
        note_best_root_move(s, m, score, child);
        if (score > root.alpha) {
            if (score >= root.beta) {
                hash_store(s.side, s.key, d, 0, HASH_LOWER, score, m, 0);
                failed_high = true;
                break;
            }
            root.alpha = score;
            root.hash_flag = HASH_EXACT;
        }
    }

    if (!failed_high) {
        hash_store(s.side, s.key, d, 0, root.hash_flag, root.best_score, root.best_move, 0);
        if (root.hash_flag == HASH_EXACT) print_pv(s, root.best_score);
    }

    // Reorder: the best move first, then by the work each move took.
    for (int i = 0; i < root.move_count; ++i) {
        if (root.moves[i] == root.pv[0]) root.scores[i] = MAX_NUMBER;
    }
    sort_root_moves(root);
    return true;
}

// ---------------------------------------------------------------------------------------------
// 5. Next window
// ---------------------------------------------------------------------------------------------

// The window after an iteration that scored `best`: open near mate or with the bitbases; a
// failing side widened with the depth repeated; else narrow around the score. A result
// outside the low side leaves root_trouble as it is; any other clears it.
void next_window(int best, Window& window) {
    if (think_state.root_bitbase || std::abs(best) >= MATE_LIKE) {
        window.alpha = -INFINITE_SCORE;
        window.beta = INFINITE_SCORE;
    } else if (best <= window.alpha) {
        --think_state.depth;
        window.alpha = best - ASPIRATION_WIDEN;
    } else if (best >= window.beta) {
        --think_state.depth;
        window.beta = best + ASPIRATION_WIDEN;
        think_state.root_trouble = 0;
    } else {
        window.alpha = best - ASPIRATION_NARROW;
        window.beta = best + ASPIRATION_NARROW;
        think_state.root_trouble = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// 6. Keep thinking; the end of a think
// ---------------------------------------------------------------------------------------------

// Another iteration is wanted: nothing stopped the search and the depth limit is not reached.
inline bool keep_thinking() {
    return !aborted() && think_state.depth < game_clock.depth_limit;
}

void print_statistics(const SearchState& s) {
    const int ms = think_elapsed_ms();
    const float seconds = float(ms) / 1000.0f;
    const long long nodes = static_cast<long long>(s.nodes);
    const int nps = ms > 0 ? int(float(s.nodes) / seconds) : 0;
    if (pv_style == 1) {
        print_note("%lld %8.2f %8d %8d %8d\n", nodes, seconds, nps, s.splits, s.bad_splits);
        return;
    }
    const int qnode_share = s.nodes ? int(100 * s.qnodes / s.nodes) : 0;
    const int evaluations = s.eval_count + s.lazy_count;
    const int lazy_share = evaluations ? int(100LL * s.lazy_count / evaluations) : 0;
    print_note("nodes = %lld <%d qnodes> time = %.2fs nps = %d\n", nodes, qnode_share, seconds, nps);
    print_note("lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d\n", lazy_share, s.splits,
               s.bad_splits, s.egbb_probes);
    print_note("check %d 1reply %d capture %d threat %d passedpawn %d\n", s.ext_check,
               s.ext_one_reply, s.ext_recapture, s.ext_threat, s.ext_passed_pawn);
    print_note("hit rate for tables: mht = %u pht = %u eht = %u\n", hash_hit_rate_main(),
               hash_hit_rate_pawn(), hash_hit_rate_eval());
}

// The think's score becomes the last think's; returns the move of the line.
Move end_think(SearchState& s) {
    think_state.previous_root_score = think_state.root_score;
    print_statistics(s);
    if (thread_count.load(std::memory_order_relaxed) > 1) sleep_workers();
    think_state.new_position = 0;
    return s.frames[0].pv[0];
}

// ---------------------------------------------------------------------------------------------
// Between thinks
// ---------------------------------------------------------------------------------------------

// A new position seeds the driver's memory of the game: the book may be probed again, the
// root score starts from the material balance and the first think takes more time.
void note_new_position(const SearchState& s) {
    think_state.last_book_ply = s.history_len;
    const int balance = 100 * ((s.piece_material[WHITE] + s.pawn_count[WHITE]) -
                               (s.piece_material[BLACK] + s.pawn_count[BLACK]));
    think_state.root_score = balance;
    think_state.previous_root_score = balance;
    think_state.new_position = 1;
}

}  // namespace

unsigned poll_interval_for(uint64_t nodes, int elapsed, int threads) {
    const float rate = float(nodes) / (float(elapsed) / POLL_PERIOD_MS);
    unsigned interval = rate >= float(MAX_POLL_INTERVAL) ? MAX_POLL_INTERVAL
                        : rate > 0.0f                    ? unsigned(rate)
                                                         : 0u;
    if (threads != 1 && threads > 0) interval /= unsigned(threads);
    if (interval < MIN_POLL_INTERVAL) interval = MIN_POLL_INTERVAL;
    if (interval > MAX_POLL_INTERVAL) interval = MAX_POLL_INTERVAL;
    return interval;
}

namespace {

void update_poll_interval(const SearchState& s, int elapsed) {
    if (elapsed == 0) return;
    think_state.poll_interval =
        int(poll_interval_for(s.nodes, elapsed, thread_count.load(std::memory_order_relaxed)));
}

}  // namespace

void search_connect(InputPoll poll) {
    input_poll = poll;
    set_new_position_listener(note_new_position);
}

void poll_input(SearchState& s) {
    const int elapsed = think_elapsed_ms();
    update_poll_interval(s, elapsed);
    s.next_poll = clock_next_poll(s.next_poll);
    // A line read decides this poll; the clock looks at the next one.
    if (input_poll && input_poll(s, elapsed)) return;
    if (clock_must_stop(elapsed, s.nodes)) think_state.abort.store(1, std::memory_order_relaxed);
}

Move think(SearchState& s) {
    PlyFrame& root = s.frames[0];

    // 1-2. Preparation; no search when the answer is plain.
    prepare_think(s);
    Move answer = MOVE_NONE;
    if (root_shortcut(s, answer)) return answer;

    // 3. The budget; the helpers wake.
    clock_start_think(s.history_len, think_state.new_position);
    if (thread_count.load(std::memory_order_relaxed) > 1) wake_workers();

    // 4. Root-move ordering, the easy move and the first window. The root frame is never a
    //    null-move parent.
    probe_depth = 0;
    const bool ordered = order_root_moves(s);
    EasyMove easy = ordered ? find_easy_move(root) : EasyMove{};
    think_state.root_trouble = 0;
    root.pv[0] = root.moves[0];
    root.pv_length = 1;
    Window window = {root.scores[0] - ASPIRATION_START, root.scores[0] + ASPIRATION_START};
    root.search_state = ROOT_SEARCH_STATE;

    // 5. Iterations, none after a stop during the ordering.
    do {
        if (!ordered || !search_iteration(s, ++think_state.depth, window)) break;
        const int best = root.best_score;
        // Judged before next_window, which may clear root_trouble.
        if (clock_iteration_budget_spent(think_elapsed_ms()))
            think_state.abort.store(1, std::memory_order_relaxed);
        next_window(best, window);
        if (aborted()) break;

        if (easy.move && (root.pv[0] != easy.move || best <= easy.value - EASY_MOVE_DROP)) {
            clock_easy_move_lost();
            easy.move = MOVE_NONE;
            print_note("not easy anymore!\n");
        }
        poll_input(s);
    } while (keep_thinking());

    // 6. End.
    return end_think(s);
}
