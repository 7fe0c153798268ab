// Main search: principal-variation alpha-beta with reverse futility pruning, null move,
// internal iterative deepening, extensions, futility pruning, pruning of moves that lose
// material, late-move reductions and pruning, without recursion.
//
// Every node of the current line lives in a PlyFrame; entering a child is a step to the next
// frame, and the frame's search_state (a ResumePoint) says where the node resumes when its
// child is done. Because nothing lives on the C++ stack between nodes, a node can be handed to
// another thread at a split point and finished by whichever thread is last (parallel search).
#include "search/search.h"

#include <cassert>
#include <cstdlib>

#include "eval/eval.h"
#include "movegen/movegen.h"
#include "search/search_internal.h"

namespace {

// Depths are in eighths of a ply.
constexpr int NULL_MOVE_REDUCTION = 4 * ONE_PLY;     // the null child: 3 plies plus the ply
constexpr int NULL_MOVE_EVAL_DEPTH = 4 * ONE_PLY;    // at or below: full eval before passing
constexpr int NULL_MOVE_STORE_DEPTH = 4 * ONE_PLY;   // a null fail high deeper than this is stored
constexpr int STATIC_NULL_MAX_DEPTH = 6 * ONE_PLY;   // reverse futility at or below this depth
constexpr int STATIC_NULL_MARGIN = 80;               // centipawns per ply of depth left
constexpr int IID_MIN_DEPTH = 2 * ONE_PLY;           // deeper nodes without a hash move get IID
constexpr int IID_REDUCTION = 2 * ONE_PLY;
constexpr int FUTILITY_MAX_DEPTH = 3 * ONE_PLY;      // child depth at most this
constexpr int FUTILITY_PRUNE_AFTER = 3;              // legal_moves above this: pruned, not reduced
constexpr int LMR_MIN_DEPTH = ONE_PLY;               // child depth above this
constexpr int LMP_MAX_DEPTH = 7 * ONE_PLY;           // late-move pruning up to this child depth
constexpr int LMP_EXTRA_MOVES = 2;                   // pruned beyond the child's plies plus this
constexpr int LMR_SECOND_MIN_DEPTH = 3 * ONE_PLY;    // a second reduction above this
constexpr int LMR_SECOND_ALWAYS_AFTER = 14;          // legal_moves above this: always
constexpr int LMR_SECOND_HOPELESS_FROM = 8;          // from this many: if the static score < alpha
constexpr int QUIET_SEE_MAX_DEPTH = 3 * ONE_PLY;     // quiet moves that lose material pruned up to
constexpr int QUIET_SEE_MARGIN = 100;                // this child depth, when losing more than this per ply
constexpr int BAD_CAPTURE_MAX_DEPTH = 4 * ONE_PLY;   // losing captures pruned up to this child depth,
constexpr int BAD_CAPTURE_MARGIN = 100;              // when losing more than this per ply
constexpr int SPLIT_MIN_DEPTH = 3 * ONE_PLY;         // split points only above this
constexpr PickerStage SPLIT_MAX_STAGE = STAGE_BAD_CAPTURES;   // and not from this stage on
constexpr int RECAPTURE_EXTENSION = ONE_PLY / 2;
constexpr int MAX_EXTENSION = ONE_PLY;
constexpr int PRUNING_MIN_MEN = 6;                   // no null move or pruning with 5 men or fewer
constexpr int LATE_MOVE_PV = 7;                      // legal_moves above this at PV nodes
constexpr int LATE_MOVE_OTHER = 3;                   // and elsewhere

// What the node machine does next with the current frame.
enum class Step {
    Enter,        // A: a node was just entered
    NullMove,     // B: consider the null move
    AfterNull,    // B3: the null-move child is done (position restored)
    Iid,          // C: consider internal iterative deepening
    MoveLoop,     // D: search the next move
    NoMoreMoves,  // E: the move list is exhausted
    Finished,     // F: the node's result is final
    ChildResult,  // G: a child's result arrives in its parent (position restored)
    SplitOffer,   // G3: the node may be shared with idle threads, then D
};

inline bool is_capture_or_promotion(Move m) {
    return move_captured(m) != 0 || move_promotion(m) != 0;
}

void store_node(const SearchState& s, const PlyFrame& f) {
    hash_store(s.side, s.key, whole_plies(f.depth), s.search_ply, f.hash_flag, f.best_score,
               f.best_move, f.mate_threat);
}

inline void set_full_window(const PlyFrame& parent, PlyFrame& child) {
    child.alpha = -parent.beta;
    child.beta = -parent.alpha;
    child.node_type = parent.child_type;
    child.search_state = RESUME_NULL_MOVE;
}

// The to-square of the opponent's last real move, or -1 (no move since the set-up, or a pass).
inline int last_move_target(const SearchState& s) {
    if (s.history_len <= s.setup_len) return -1;
    const Move m = record(s, s.history_len - 1).move;
    return m ? move_to(m) : -1;
}

// ---------------------------------------------------------------------------------------------
// A. Entering a node
// ---------------------------------------------------------------------------------------------

Step enter_node(SearchState& s, PlyFrame& f) {
    const int ply = s.search_ply;
    assert(f.alpha < f.beta);

    // Depth used up: the quiescence search resolves the node. A reply to a null move may
    // evaluate lazily.
    if (f.depth <= 0) {
        f.qcheck_depth = ONE_PLY;
        f.lazy_mode = ply > 0 && s.frames[ply - 1].search_state == RESUME_NULL_MOVE ? 1 : 0;
        qsearch(s);
        return Step::Finished;
    }

    // 1. Fresh node.
    ++s.nodes;
    if (ply > s.sel_depth) s.sel_depth = ply;
    f.stage = STAGE_NEW;
    f.hash_flag = HASH_UPPER;
    f.pv_length = ply;
    f.legal_moves = 0;
    f.hash_move = MOVE_NONE;
    f.best_score = -INFINITE_SCORE;
    f.best_move = MOVE_NONE;
    f.mate_threat = 0;
    f.eval_flags = EVAL_NO_LAZY_BASE;
    f.child_type = f.node_type == PV_NODE ? PV_NODE : f.node_type == ALL_NODE ? CUT_NODE : ALL_NODE;

    // 2. Mate-distance pruning: nothing here can beat alpha.
    if (f.alpha > MATE_SCORE - MATE_STEP * ply) {
        f.best_score = f.alpha;
        return Step::Finished;
    }

    // 3-4. Draws by the fifty-move rule and by repetition.
    if (fifty_move_draw(s) || repetition_draw(s)) {
        f.best_score = 0;
        return Step::Finished;
    }

    // 5. The deepest frame is scored statically.
    if (ply >= LAST_PLY) {
        f.best_score = evaluate(s, EVAL_FULL);
        return Step::Finished;
    }

    // 6. Input and time, on the thread of slot 0 only.
    if (poll_due_and_stopped(s)) return Step::Finished;

    // 7. Transposition table; a stored move must be playable here before it is used.
    int hash_score = 0;
    Move hash_move = MOVE_NONE;
    HashBound cutoff = HASH_NONE;
    f.hash_result = hash_probe(s.side, s.key, whole_plies(f.depth), ply, f.alpha, f.beta,
                               hash_score, hash_move, f.mate_threat, cutoff);
    f.hash_move = hash_move && is_valid_move(s, hash_move) ? hash_move : MOVE_NONE;

    // 8. Hash cutoff, never at a principal-variation node (and never stored again).
    if (f.node_type != PV_NODE && cutoff != HASH_NONE) {
        if (f.hash_move) {
            f.pv[ply] = f.hash_move;
            f.pv_length = ply + 1;
        }
        f.best_move = f.hash_move;
        f.best_score = hash_score;
        return Step::Finished;
    }

    // 9. Endgame bitbases.
    if (probe_bitbases(s)) return Step::Finished;

    // 10. Resume where this node stands.
    if (f.search_state == RESUME_NULL_MOVE) return Step::NullMove;
    if (f.search_state == RESUME_IID) return Step::Iid;
    return Step::MoveLoop;
}

// ---------------------------------------------------------------------------------------------
// B. Null move
// ---------------------------------------------------------------------------------------------

Step try_null_move(SearchState& s, PlyFrame& f) {
    // Neither pruning away from the principal variation, in check, under a mate threat, without
    // a piece (zugzwang) or with few men left.
    const bool may_prune = !in_check(s) && !f.mate_threat && s.piece_material[s.side] != 0 &&
                           f.node_type != PV_NODE && s.men_total >= PRUNING_MIN_MEN;

    // 1. Reverse futility (static null move): near the leaves, a static score that beats beta
    //    by a margin per ply left fails high without a search.
    if (may_prune && f.depth <= STATIC_NULL_MAX_DEPTH && std::abs(f.beta) < MATE_LIKE) {
        const int score = evaluate(s, EVAL_FULL);
        if (score - STATIC_NULL_MARGIN * whole_plies(f.depth) >= f.beta) {
            f.best_score = score;
            f.best_move = MOVE_NONE;
            f.hash_flag = HASH_LOWER;
            return Step::Finished;
        }
    }

    if (!may_prune || f.hash_result == PROBE_NO_NULL) {
        f.search_state = RESUME_IID;
        return Step::Iid;
    }

    // 2. Near the leaves, a full evaluation here serves the lazy evaluations below.
    if (f.depth <= NULL_MOVE_EVAL_DEPTH) evaluate(s, EVAL_FULL);

    // 3. Pass; the child goes straight to its move loop (no second null move in a row). This
    //    node keeps state 8 while the child runs.
    make_null_move(s);
    step_up(s);
    PlyFrame& c = *s.frame;
    c.extended = 0;
    c.reduction = 0;
    c.depth = f.depth - NULL_MOVE_REDUCTION;
    c.alpha = -f.beta;
    c.beta = -f.beta + 1;
    c.node_type = f.child_type;
    c.search_state = RESUME_FULL_WINDOW;
    return Step::Enter;
}

// 4. The pass has been taken back.
Step after_null_move(SearchState& s, PlyFrame& f) {
    const int score = -s.frames[s.search_ply + 1].best_score;
    if (score >= f.beta) {
        f.best_score = score;
        f.best_move = MOVE_NONE;
        f.hash_flag = HASH_LOWER;
        if (f.depth > NULL_MOVE_STORE_DEPTH) store_node(s, f);
        return Step::Finished;
    }
    // Passing lets the opponent mate at once: remember the threat.
    if (score == mated_score(s.search_ply + 2)) f.mate_threat = 1;
    f.search_state = RESUME_IID;
    return Step::Iid;
}

// ---------------------------------------------------------------------------------------------
// C. Internal iterative deepening
// ---------------------------------------------------------------------------------------------

Step start_iid(PlyFrame& f) {
    if (f.hash_move == MOVE_NONE && f.depth > IID_MIN_DEPTH) {
        f.saved_alpha = f.alpha;
        f.saved_beta = f.beta;
        f.saved_depth = f.depth;
        f.depth -= IID_REDUCTION;
        f.search_state = RESUME_IID_FULL_WINDOW;
    } else {
        f.search_state = RESUME_FULL_WINDOW;
    }
    return Step::MoveLoop;
}

// The shallower pass is over (its result is stored): its best move leads the real pass.
Step end_iid_pass(SearchState& s, PlyFrame& f) {
    f.hash_move = f.best_move;
    f.alpha = f.saved_alpha;
    f.beta = f.saved_beta;
    f.depth = f.saved_depth;
    f.stage = STAGE_NEW;
    f.hash_flag = HASH_UPPER;
    f.legal_moves = 0;
    f.best_score = -INFINITE_SCORE;
    f.best_move = MOVE_NONE;
    f.pv_length = s.search_ply;
    f.search_state = RESUME_FULL_WINDOW;
    return Step::MoveLoop;
}

inline bool in_iid_pass(const PlyFrame& f) {
    return f.search_state == RESUME_IID_FULL_WINDOW || f.search_state == RESUME_IID_NULL_WINDOW;
}

// The move loop's resume point for a child with `window` (RESUME_NULL_WINDOW or
// RESUME_FULL_WINDOW), in the pass the node is in.
inline ResumePoint move_loop_point(const PlyFrame& f, ResumePoint window) {
    return ResumePoint((f.search_state & RESUME_IID) | window);
}

// The window of the child a move-loop node is waiting for (0 at other resume points).
inline int child_window(const PlyFrame& f) {
    return f.search_state & (RESUME_NULL_WINDOW | RESUME_FULL_WINDOW);
}

// ---------------------------------------------------------------------------------------------
// D. Move loop
// ---------------------------------------------------------------------------------------------

// 2. Extensions of the child of m, at most one ply in all: a check, the only evasion, and at
//    principal-variation nodes a recapture that does not lose material, a mate threat against
//    the node and a passed-pawn push. Marks the child extended and counts each kind.
inline int extension(SearchState& s, const PlyFrame& f, PlyFrame& c, Move m, int last_target) {
    int ext = 0;
    if (last_record(s).check_state != CHECK_NONE) {
        ext += ONE_PLY;
        c.extended = 1;
        ++s.ext_check;
    }
    if (f.stage == STAGE_EVASIONS && f.move_count == 1) {
        ext += ONE_PLY;
        c.extended = 1;
        ++s.ext_one_reply;
    }
    if (f.node_type == PV_NODE) {
        // The picker's score of m is its exchange value.
        if (move_captured(m) && move_to(m) == last_target && f.scores[f.move_index - 1] >= 0) {
            ext += RECAPTURE_EXTENSION;
            c.extended = 1;
            ++s.ext_recapture;
        }
        if (f.mate_threat) {
            ext += ONE_PLY;
            c.extended = 1;
            ++s.ext_threat;
        }
        if (passed_pawn_push(s, m)) {
            ext += ONE_PLY;
            c.extended = 1;
            ++s.ext_passed_pawn;
        }
    }
    return ext < MAX_EXTENSION ? ext : MAX_EXTENSION;
}

// A late quiet move away from the principal variation, with the child at `child_depth`, that
// step 5 below prunes (when the child is not extended).
inline bool late_move_pruned(const SearchState& s, const PlyFrame& f, int child_depth) {
    return f.node_type != PV_NODE && f.stage == STAGE_QUIETS && s.men_total >= PRUNING_MIN_MEN &&
           child_depth > LMR_MIN_DEPTH && child_depth <= LMP_MAX_DEPTH &&
           f.legal_moves > LATE_MOVE_OTHER &&
           f.legal_moves > whole_plies(child_depth) + LMP_EXTRA_MOVES;
}

// 3-5. Pruning and reductions of an unextended child. Returns true when m is pruned (its
//      child is not searched); otherwise the child's depth and reduction may be lowered.
inline bool prune_or_reduce(SearchState& s, PlyFrame& f, PlyFrame& c, Move m,
                            bool node_in_check, int quiet_see) {
    const bool may_prune = f.node_type != PV_NODE && !c.extended && s.men_total >= PRUNING_MIN_MEN;

    // 3. Futility: a quiet move near the leaves whose static score stays below alpha by the
    //    margin is pruned at the last ply or after the first few moves, else reduced.
    bool futility_reduced = false;
    if (may_prune && c.depth <= FUTILITY_MAX_DEPTH && !node_in_check &&
        !is_capture_or_promotion(m)) {
        const int score = -evaluate(s, EVAL_LAZY);
        if (score + s.personality->futl_margin < f.alpha) {
            if (c.depth <= ONE_PLY || f.legal_moves > FUTILITY_PRUNE_AFTER) {
                if (score > f.best_score) {
                    f.best_score = score;
                    f.best_move = m;
                }
                return true;
            }
            c.depth -= ONE_PLY;
            ++c.reduction;
            futility_reduced = true;
        }
    }

    // 4. A quiet move near the leaves that futility let through but that gives material away
    //    (its exchange value, taken before the move, loses more than a margin per ply left)
    //    is pruned.
    if (may_prune && !futility_reduced && quiet_see < -QUIET_SEE_MARGIN * whole_plies(c.depth))
        return true;

    //    So is a losing capture near the leaves (the picker's score of m is its exchange value).
    if (may_prune && f.stage == STAGE_BAD_CAPTURES && c.depth <= BAD_CAPTURE_MAX_DEPTH &&
        f.scores[f.move_index - 1] < -BAD_CAPTURE_MARGIN * whole_plies(c.depth))
        return true;

    // 5. Late quiet moves: pruned away from the principal variation when there are more of
    //    them than the child has plies (plus a few), otherwise reduced; and away from the
    //    principal variation, at a node itself neither extended nor reduced, reduced again
    //    when very late or when the static score is below alpha.
    const int late_after = f.node_type == PV_NODE ? LATE_MOVE_PV : LATE_MOVE_OTHER;
    if (!futility_reduced && c.depth > LMR_MIN_DEPTH && !c.extended && f.stage == STAGE_QUIETS &&
        f.legal_moves > late_after && s.men_total >= PRUNING_MIN_MEN) {
        if (late_move_pruned(s, f, c.depth)) return true;
        c.depth -= ONE_PLY;
        ++c.reduction;
        if (f.node_type != PV_NODE && c.depth > LMR_SECOND_MIN_DEPTH && !f.extended &&
            !f.reduction &&
            (f.legal_moves > LMR_SECOND_ALWAYS_AFTER ||
             (f.legal_moves >= LMR_SECOND_HOPELESS_FROM && -evaluate(s, EVAL_FULL) < f.alpha))) {
            c.depth -= ONE_PLY;
            ++c.reduction;
        }
    }
    return false;
}

Step search_next_move(SearchState& s, PlyFrame& f) {
    assert(f.alpha < f.beta);

    // 1. The next move. A worker at its split node takes its moves from the master (which
    //    also counts them); when the master has none left, or the split was stopped, the
    //    worker's part is over.
    Move m;
    if (at_split_node(s)) {
        if (s.stop.load(std::memory_order_relaxed) ||
            think_state.abort.load(std::memory_order_relaxed))
            return Step::Finished;
        m = worker_next_move(s);
        if (!m) return Step::Finished;
    } else {
        m = next_move(s);
        if (!m) return Step::NoMoreMoves;
        ++f.legal_moves;
    }

    const bool node_in_check = in_check(s);
    const int last_target = last_move_target(s);
    // The exchange value of a quiet move that may be pruned for it, taken before the move;
    // not for a move that step 5 prunes anyway (unextended, it is pruned either way).
    const int quiet_see = f.node_type != PV_NODE && f.stage == STAGE_QUIETS && !node_in_check &&
                                  f.legal_moves > 1 && f.depth - ONE_PLY <= QUIET_SEE_MAX_DEPTH &&
                                  s.men_total >= PRUNING_MIN_MEN &&
                                  !late_move_pruned(s, f, f.depth - ONE_PLY)
                              ? see(s, m)
                              : 0;

    // Make the move and enter the child's frame; the child's table entries start loading first,
    // so that their cache misses overlap with the work up to its probes.
    const uint64_t child_key = key_after(s, m);
    hash_prefetch(s.side ^ 1, child_key);
    eval_prefetch(child_key);
    make_move(s, m);
    step_up(s);
    PlyFrame& c = *s.frame;
    c.depth = f.depth - ONE_PLY;
    c.extended = 0;
    c.reduction = 0;
    s.personality = phase_personality(s);

    // 2. Extensions.
    c.depth += extension(s, f, c, m, last_target);

    // 3-5. Pruning and reductions.
    if (prune_or_reduce(s, f, c, m, node_in_check, quiet_see)) {
        step_down(s);
        unmake_move(s);
        return Step::MoveLoop;
    }

    // 6. The first move gets the full window, the others a null window.
    if (f.legal_moves == 1) {
        set_full_window(f, c);
        f.search_state = move_loop_point(f, RESUME_FULL_WINDOW);
    } else {
        c.alpha = -f.alpha - 1;
        c.beta = -f.alpha;
        c.node_type = CUT_NODE;
        c.search_state = RESUME_NULL_MOVE;
        f.search_state = move_loop_point(f, RESUME_NULL_WINDOW);
    }
    return Step::Enter;
}

// ---------------------------------------------------------------------------------------------
// E. No more moves
// ---------------------------------------------------------------------------------------------

Step no_more_moves(SearchState& s, PlyFrame& f) {
    if (f.legal_moves == 0) {
        f.best_score = in_check(s) ? mated_score(s.search_ply) : 0;
        f.hash_flag = HASH_EXACT;
    }
    store_node(s, f);
    return in_iid_pass(f) ? end_iid_pass(s, f) : Step::Finished;
}

// ---------------------------------------------------------------------------------------------
// F. A node is finished; its parent decides whether to search it again
// ---------------------------------------------------------------------------------------------

// Returns false when the search must return to its caller.
bool node_finished(SearchState& s, Step& next) {
    if (s.search_ply == s.base_ply || think_state.abort.load(std::memory_order_relaxed) ||
        s.stop.load(std::memory_order_relaxed))
        return false;

    PlyFrame& c = *s.frame;
    PlyFrame& p = s.frames[s.search_ply - 1];
    const int score = -c.best_score;

    if (p.search_state == RESUME_NULL_MOVE) {
        step_down(s);
        unmake_null_move(s);
        next = Step::AfterNull;
        return true;
    }

    // A null-window child that lands inside a principal-variation window is searched again
    // with the full window; a reduced child that beats alpha, again at its full depth (inside
    // a principal-variation window too, so that no reduced result enters the PV).
    const bool inside = child_window(p) == RESUME_NULL_WINDOW && score > p.alpha &&
                        score < p.beta;
    const bool reduced_high = c.reduction > 0 && score > p.alpha;
    if (inside || reduced_high) {
        if (reduced_high) {
            c.depth += ONE_PLY * c.reduction;
            c.reduction = 0;
        }
        set_full_window(p, c);
        p.search_state = move_loop_point(p, RESUME_FULL_WINDOW);
        next = Step::Enter;
        return true;
    }

    step_down(s);
    unmake_move(s);
    next = Step::ChildResult;
    return true;
}

// ---------------------------------------------------------------------------------------------
// G. A child's result in its parent
// ---------------------------------------------------------------------------------------------

Step child_result(SearchState& s, PlyFrame& f) {
    const PlyFrame& c = s.frames[s.search_ply + 1];
    const int score = -c.best_score;
    const Move m = f.current_move;

    if (score > f.best_score) {
        f.best_score = score;
        f.best_move = m;
    }
    if (score > f.alpha) {
        if (score >= f.beta) {
            f.hash_flag = HASH_LOWER;
            if (!is_capture_or_promotion(m)) update_history(s, m, f.depth);
            // A worker failing high at its split node makes the other workers' moves useless;
            // the thread that merges last goes on with the master's node.
            if (at_split_node(s)) {
                stop_split(s);
                store_node(s, f);
                return Step::Finished;
            }
            store_node(s, f);
            return in_iid_pass(f) ? end_iid_pass(s, f) : Step::Finished;
        }
        f.alpha = score;
        f.hash_flag = HASH_EXACT;
        f.pv[s.search_ply] = m;
        for (int i = s.search_ply + 1; i < c.pv_length; ++i) f.pv[i] = c.pv[i];
        f.pv_length = c.pv_length;
    }

    // 3. Offer this node as a split point when it is deep enough, some thread is idle, the
    //    object is not stopped, this is not where the object's work began and no losing
    //    captures or evasions are being picked. With one thread no thread is
    //    ever idle, so no split is made.
    if (f.depth > SPLIT_MIN_DEPTH && idle_count.load(std::memory_order_relaxed) > 0 &&
        !s.stop.load(std::memory_order_relaxed) && s.search_ply != s.base_ply &&
        f.stage < SPLIT_MAX_STAGE)
        return Step::SplitOffer;
    return Step::MoveLoop;
}

// Runs the node machine from `step` until the search of the slot's object returns (back at
// its base_ply, or a stop). A split point changes the object this thread works on: s follows.
void run_search(WorkerThread& slot, SearchState*& s, Step step) {
    for (;;) {
        assert(frame_is_current(*s));
        PlyFrame& f = *s->frame;
        switch (step) {
        case Step::Enter: step = enter_node(*s, f); break;
        case Step::NullMove: step = try_null_move(*s, f); break;
        case Step::AfterNull: step = after_null_move(*s, f); break;
        case Step::Iid: step = start_iid(f); break;
        case Step::MoveLoop: step = search_next_move(*s, f); break;
        case Step::NoMoreMoves: step = no_more_moves(*s, f); break;
        case Step::ChildResult: step = child_result(*s, f); break;
        case Step::SplitOffer:
            s = split_point(slot, *s);
            step = Step::MoveLoop;
            break;
        case Step::Finished:
            if (!node_finished(*s, step)) return;
            break;
        }
    }
}

// The last worker of a split goes on with the master's node, whose moves are all searched
// (or cut off): it is stored and finished like any node. A node left by a stop is not stored,
// since its result covers only some of its moves.
Step resume_master(SearchState& m) {
    PlyFrame& f = *m.frame;
    if (think_state.abort.load(std::memory_order_relaxed) || m.stop.load(std::memory_order_relaxed))
        return Step::Finished;
    store_node(m, f);
    return in_iid_pass(f) ? end_iid_pass(m, f) : Step::Finished;
}

}  // namespace

// The caller has made the move, stepped to the child frame and set its depth, window,
// node_type and search_state 8. A pool thread calls this without an object: it is then the
// thread's whole life, the idle loop between the split points it helps with.
//
// Slot 0 may leave its object at a split and help elsewhere meanwhile; it returns only with
// the root object back, its search finished by whichever thread finished it.
void search(WorkerThread& slot) {
    SearchState* s = slot.searcher.load(std::memory_order_acquire);
    Step step = Step::Enter;
    if (s) s->base_ply = s->search_ply;
    for (;;) {
        if (!s) {
            s = idle_loop(slot);
            if (!s) return;
            // A worker starts in the move loop of its split node.
            step = Step::MoveLoop;
        }
        run_search(slot, s, step);
        if (s->master) {
            s = finish_worker(slot, *s);
            if (s) step = resume_master(*s);
        } else if (slot.index == 0) {
            return;
        } else {
            return_root(slot, *s);
            s = nullptr;
        }
    }
}
