// Think driver: prepares a search, lists and filters the root moves, answers at once for a
// single move, a book move or a decided bitbase position, allocates the time, orders the root
// moves by quiescence search and deepens one ply per iteration inside an aspiration window.
//
// The root frame (frame 0) is driven from here, not by the main search: its move list holds
// the legal root moves, its scores their ordering values (quiescence scores at first, then the
// node counts of the last iteration), and its pv[0] the move think returns.
#include <cstdint>
#include <cstdlib>

#include "book/book.h"
#include "eval/eval.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/search.h"
#include "search/search_internal.h"
#include "util/output.h"

GameClock game_clock;
int search_depth = 1;
int64_t search_start_time = 0;
int root_score = 0;
int previous_root_score = 0;
int root_trouble = 0;
int new_position = 0;
int last_book_ply = 0;
int root_bitbase = 0;
std::atomic<int> abort_search{0};
int poll_interval = 5000;
int engine_side = 1;
int pv_style = 0;

namespace {

InputPoll input_poll = nullptr;

constexpr int FIRST_POLL_INTERVAL = 5000;
constexpr int HASH_AGE_PERIOD = 32;
constexpr int ROOT_BITBASE_MEN = 5;
constexpr int BITBASE_DROP_LIMIT = 1000;         // root moves losing more of the value are dropped
constexpr int ASPIRATION_START = 200;            // half-width of the first window
constexpr int ASPIRATION_WIDEN = 200;            // a failing side is widened by this
constexpr int ASPIRATION_NARROW = 50;            // half-width after an exact iteration
constexpr int EASY_MOVE_MARGIN = 175;            // first ordered move ahead by more: easy
constexpr int EASY_MOVE_DIVISOR = 4;
constexpr int EASY_MOVE_DROP = 60;               // the easy move's score falling by this much
constexpr int TROUBLE_DROP = 25;                 // best move this far below the last think
constexpr int WINNING_SCORE = 2000;              // never in trouble above this
constexpr double ITERATION_TIME_FRACTION = 0.75; // no new iteration after this much of the budget
// The root frame's own resume point: any but RESUME_NULL_MOVE, which would mark its children
// as replies to a null move.
constexpr ResumePoint ROOT_SEARCH_STATE = RESUME_FULL_WINDOW;

inline int elapsed_ms() { return int(now_ms() - search_start_time); }

// White's view of a score of the side to move.
inline int white_view(const SearchState& s, int score) { return s.side == WHITE ? score : -score; }

// Selection sort of the root list, highest value first, the first of equal values first.
void sort_root_moves(PlyFrame& f) {
    for (int i = 0; i < f.move_count; ++i) pick_best(f, i, f.move_count);
}

// Search object preparation: counters, killers, history, the flags of this think.
void prepare_think(SearchState& s) {
    set_search_ply(s, 0);
    s.stop.store(0, std::memory_order_relaxed);
    s.nodes = 0;
    s.qnodes = 0;
    s.eval_count = 0;
    s.lazy_count = 0;
    s.splits = 0;
    s.bad_splits = 0;
    s.egbb_probes = 0;
    s.next_poll = 0;
    s.thread_id = 0;
    s.master = nullptr;
    worker_threads[0].searcher.store(&s, std::memory_order_release);
    search_depth = 1;
    poll_interval = FIRST_POLL_INTERVAL;
    abort_search.store(0, std::memory_order_relaxed);

    search_start_time = now_ms();
    hash_age = s.history_len % HASH_AGE_PERIOD;
    root_bitbase = egbb_loaded.load(std::memory_order_acquire) && s.men_total <= ROOT_BITBASE_MEN;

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

// Lists the legal root moves in frame 0, with their bitbase values while the bitbases know
// every reply; drops moves that throw a bitbase win away.
void list_root_moves(SearchState& s, int root_bitbase_score) {
    PlyFrame& f = s.frames[0];
    f.move_count = 0;
    generate_captures(s);
    generate_quiets(s);
    int kept = 0;
    for (int i = 0; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        make_move(s, m);
        if (square_attacked(s, s.side, king_square(s, s.other_side))) {
            unmake_move(s);
            continue;
        }
        int value = 0;
        if (root_bitbase) {
            int probed = 0;
            if (probe_position(s, probed)) {
                value = -probed;
                if (value < root_bitbase_score - BITBASE_DROP_LIMIT) {
                    unmake_move(s);
                    continue;
                }
            } else {
                root_bitbase = 0;
            }
        }
        unmake_move(s);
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
    print_pv(s, white_view(s, previous_root_score));
    return m;
}

// Orders the root moves by the quiescence score after each (unless the bitbases scored them).
void order_root_moves(SearchState& s) {
    PlyFrame& f = s.frames[0];
    if (root_bitbase) return;
    for (int i = 0; i < f.move_count; ++i) {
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
        f.scores[i] = -c.best_score;
    }
    sort_root_moves(f);
}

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

// The side whose fortunes the soft time limit and root_trouble follow.
inline int engine_view(int white_score) { return engine_side != 0 ? -white_score : white_score; }

void print_statistics(const SearchState& s) {
    const int ms = elapsed_ms();
    const float seconds = float(ms) / 1000.0f;
    const long long nodes = static_cast<long long>(s.nodes);
    const int nps = ms > 0 ? int(float(s.nodes) / seconds) : 0;
    if (pv_style == 1) {
        print_out("%lld %8.2f %8d %8d %8d\n", nodes, seconds, nps, s.splits, s.bad_splits);
        return;
    }
    const int qnode_share = s.nodes ? int(100 * s.qnodes / s.nodes) : 0;
    const int evaluations = s.eval_count + s.lazy_count;
    const int lazy_share = evaluations ? int(100LL * s.lazy_count / evaluations) : 0;
    print_out("nodes = %lld <%d qnodes> time = %.2fs nps = %d\n", nodes, qnode_share, seconds, nps);
    print_out("lazy_eval = %d splits = %d badsplits = %d egbb_probes = %d\n", lazy_share, s.splits,
              s.bad_splits, s.egbb_probes);
    print_out("check %d 1reply %d capture %d threat %d passedpawn %d\n", s.ext_check,
              s.ext_one_reply, s.ext_recapture, s.ext_threat, s.ext_passed_pawn);
    print_out("hit rate for tables: mht = %u pht = %u eht = %u\n", hash_hit_rate_main(),
              hash_hit_rate_pawn(), hash_hit_rate_eval());
}

// A new position seeds the driver's memory of the game: the book may be probed again, the
// root score starts from the material balance and the first think takes more time.
void note_new_position(const SearchState& s) {
    last_book_ply = s.history_len;
    const int balance = 100 * ((s.piece_material[WHITE] + s.pawn_count[WHITE]) -
                               (s.piece_material[BLACK] + s.pawn_count[BLACK]));
    root_score = balance;
    previous_root_score = balance;
    new_position = 1;
}

}  // namespace

void search_connect(InputPoll poll) {
    input_poll = poll;
    set_new_position_listener(note_new_position);
}

void poll_input(SearchState& s) {
    if (input_poll) input_poll(s);
}

void allocate_time(GameClock& clock, int history_len, int new_position_flag) {
    if (clock.move_time_limit != MAX_NUMBER) {
        clock.search_time = clock.maximum_time = clock.move_time_limit;
        return;
    }
    if (clock.depth_limit != NO_DEPTH_LIMIT) {
        clock.search_time = clock.maximum_time = MAX_NUMBER;
        return;
    }
    // Keep 500 ms in hand, or 30 % of a clock that is nearly gone.
    const int t = clock.own_time;
    const int base = t < 501 ? int(t * 0.7) : t - 500;
    const int moves = clock.moves_per_session;
    if (moves > 0) {
        const int left = moves - (history_len / 2) % moves;
        clock.search_time = base / left;
        if (left == 1) {
            clock.maximum_time = base;
        } else {
            clock.search_time = int(clock.search_time * 0.95);
            clock.maximum_time = left == 2 ? base * 3 / 4 : left == 3 ? base * 2 / 3 : base / 2;
        }
    } else if (clock.increment != 0) {
        clock.search_time = clock.increment + base / 35;
        clock.maximum_time = base / 2;
    } else {
        clock.search_time = base / 40;
        clock.maximum_time = base / 4;
    }
    if (new_position_flag) clock.search_time *= 2;
}

Move think(SearchState& s) {
    PlyFrame& root = s.frames[0];

    // Preparation.
    prepare_think(s);
    int root_bitbase_score = 0;
    if (root_bitbase) {
        int probed = 0;
        // A root the bitbases do not know has no value to measure the moves against: with a
        // score of 0, captures into won or lost endings would be dropped as losing.
        if (probe_position(s, probed))
            root_bitbase_score = probed;
        else
            root_bitbase = 0;
    }

    // Root moves.
    list_root_moves(s, root_bitbase_score);
    if (root_bitbase) {
        sort_root_moves(root);
        // No winning move: the best bitbase move is played at once.
        if (root.move_count > 0 && root.scores[0] < 1) {
            root.move_count = 1;
            previous_root_score = white_view(s, root.scores[0]);
        }
    }
    if (root.move_count == 0) {
        print_out("no moves\n");
        return MOVE_NONE;
    }
    if (root.move_count == 1) return answer_at_once(s, root.moves[0]);
    if (book_enabled && s.history_len <= last_book_ply + 6 && !game_clock.infinite) {
        const Move m = probe_book(s);
        if (m) {
            last_book_ply = s.history_len;
            return answer_at_once(s, m);
        }
    }

    // Time.
    allocate_time(game_clock, s.history_len, new_position);
    if (game_clock.move_time_limit == MAX_NUMBER && game_clock.depth_limit == NO_DEPTH_LIMIT) {
        print_out("[st = %.2fs, mt = %.2fs , hply = %d]\n", game_clock.search_time / 1000.0,
                  game_clock.maximum_time / 1000.0, s.history_len);
    }

    if (thread_count.load(std::memory_order_relaxed) > 1) wake_workers();

    // Ordering, easy move, first window.
    probe_depth = 0;
    order_root_moves(s);
    Move easy_move = MOVE_NONE;
    int easy_value = 0;
    if (root.scores[0] > root.scores[1] + EASY_MOVE_MARGIN && !game_clock.infinite) {
        game_clock.search_time /= EASY_MOVE_DIVISOR;
        print_out("looks easy...\n");
        easy_move = root.moves[0];
        easy_value = root.scores[0];
    }
    root_trouble = 0;
    root.pv[0] = root.moves[0];
    int window_alpha = root.scores[0] - ASPIRATION_START;
    int window_beta = root.scores[0] + ASPIRATION_START;
    // The root frame is never a null-move parent.
    root.search_state = ROOT_SEARCH_STATE;

    // Iterations.
    do {
        const int d = ++search_depth;
        probe_depth = root_bitbase ? d : 2 * d / 3;

        root.depth = ONE_PLY * d;
        root.alpha = window_alpha;
        root.beta = window_beta;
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

        bool aborted = false;
        bool failed_high = false;
        for (int i = 0; i < root.move_count; ++i) {
            const Move m = root.moves[i];
            root.move_index = i;
            root.current_move = m;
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
                if (!abort_search.load(std::memory_order_relaxed) && score > root.alpha &&
                    score < root.beta)
                    score = search_root_child(s, -root.beta, -root.alpha, PV_NODE);
            }
            // A stopped search leaves s wherever it was: nothing of it is used.
            if (abort_search.load(std::memory_order_relaxed)) {
                aborted = true;
                break;
            }
            step_down(s);
            unmake_move(s);
            // The move's value for the next iteration: its share of the work. Kept below the
            // mark of the best move, which must stay first.
            const uint64_t spent = s.nodes - nodes_before;
            root.scores[i] = spent < uint64_t(MAX_NUMBER) ? int(spent) : MAX_NUMBER - 1;

            if (i > 0 && score <= root.alpha) continue;

            // The first move, or a better one.
            root_score = white_view(s, score);
            const int mine = engine_view(root_score);
            root_trouble = (mine > WINNING_SCORE ||
                            (score > root.alpha &&
                             mine > engine_view(previous_root_score) - TROUBLE_DROP))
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
            print_pv(s, root.best_score);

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
        if (aborted) break;

        if (!failed_high) {
            hash_store(s.side, s.key, d, 0, root.hash_flag, root.best_score, root.best_move, 0);
            if (root.hash_flag == HASH_EXACT) print_pv(s, root.best_score);
        }
        const int m = root.best_score;

        // Reorder: the best move first, then by the work each move took.
        for (int i = 0; i < root.move_count; ++i) {
            if (root.moves[i] == root.pv[0]) root.scores[i] = MAX_NUMBER;
        }
        sort_root_moves(root);

        // Not enough time left for another iteration.
        if (!root_trouble && !game_clock.infinite &&
            elapsed_ms() >= ITERATION_TIME_FRACTION * game_clock.search_time)
            abort_search.store(1, std::memory_order_relaxed);

        // Next window; a failing side is widened and the depth repeated.
        if (root_bitbase || std::abs(m) >= MATE_LIKE) {
            window_alpha = -INFINITE_SCORE;
            window_beta = INFINITE_SCORE;
        } else if (m <= window_alpha) {
            --search_depth;
            window_alpha = m - ASPIRATION_WIDEN;
        } else if (m >= window_beta) {
            --search_depth;
            window_beta = m + ASPIRATION_WIDEN;
            root_trouble = 0;
        } else {
            window_alpha = m - ASPIRATION_NARROW;
            window_beta = m + ASPIRATION_NARROW;
            root_trouble = 0;
        }
        if (abort_search.load(std::memory_order_relaxed)) break;

        if (easy_move && (root.pv[0] != easy_move || m <= easy_value - EASY_MOVE_DROP)) {
            game_clock.search_time *= EASY_MOVE_DIVISOR;
            easy_move = MOVE_NONE;
            print_out("not easy anymore!\n");
            if (abort_search.load(std::memory_order_relaxed)) break;
        }
        poll_input(s);
    } while (!abort_search.load(std::memory_order_relaxed) &&
             search_depth < game_clock.depth_limit);

    // End.
    previous_root_score = root_score;
    print_statistics(s);
    if (thread_count.load(std::memory_order_relaxed) > 1) sleep_workers();
    new_position = 0;
    return root.pv[0];
}
