// Quiescence search: captures that do not lose material, safe quiet checks while a small
// budget lasts, and every evasion when in check, until the position is quiet; the static
// evaluation is the stand-pat lower bound. Like the main search it runs without recursion over
// the ply frames, and polls input and time as it does: a capture tree can be huge (the root
// ordering searches one with a full window after every root move), and a stop must end it.
//
// A quiescence node's picker keeps its own stages (QSTAGE_*) in the frame. Its results go to
// the main hash table at depth 0, below every main-search entry, so that they never settle a
// main node; any entry settles a null-window quiescence node, and its move is tried first.
#include <cassert>

#include "eval/eval.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "search/search_internal.h"

namespace {

// The quiet-check budget: a main-search leaf hands over one ply's worth, each quiescence ply
// spends one, and a check with a single (two) legal replies refunds two (one).
constexpr int QCHECK_SINGLE_REPLY_REFUND = 2 * ONE_PLY;
constexpr int QCHECK_TWO_REPLIES_REFUND = ONE_PLY;
// A hash move is picked before the other captures or evasions.
constexpr int QS_HASH_MOVE_SCORE = MAX_NUMBER;
constexpr int QS_HASH_DEPTH = 0;

// Entering a node: true when the node is already decided (best_score holds its result).
bool enter_qnode(SearchState& s, PlyFrame& f) {
    const int ply = s.search_ply;
    assert(frame_is_current(s) && f.alpha < f.beta);
    f.stage = QSTAGE_NEW;
    f.pv_length = ply;
    f.best_score = -INFINITE_SCORE;
    f.best_move = MOVE_NONE;
    f.legal_moves = 0;
    f.eval_flags = EVAL_NO_LAZY_BASE;
    ++s.nodes;
    if (ply > s.sel_depth) s.sel_depth = ply;
    ++s.qnodes;

    if (f.alpha > MATE_SCORE - MATE_STEP * ply) {
        f.best_score = f.alpha;
        return true;
    }
    if (fifty_move_draw(s) || repetition_draw(s)) {
        f.best_score = 0;
        return true;
    }
    if (ply >= LAST_PLY) {
        f.best_score = evaluate(s, EVAL_FULL);
        return true;
    }

    // The hash table settles a null-window node (so that a principal variation always comes
    // from a search), else lends its move.
    int hash_score = 0;
    Move hash_move = MOVE_NONE;
    int mate_threat = 0;
    HashBound cutoff = HASH_NONE;
    hash_probe(s.side, s.key, QS_HASH_DEPTH, ply, f.alpha, f.beta, hash_score, hash_move,
               mate_threat, cutoff);
    if (cutoff != HASH_NONE && f.beta - f.alpha == 1) {
        f.best_score = hash_score;
        return true;
    }
    f.hash_move = hash_move;
    f.qs_alpha = f.alpha;

    if (probe_bitbases(s)) return true;

    // Stand pat, except in check, where every evasion must be searched.
    if (!in_check(s)) {
        f.best_score = evaluate(s, f.lazy_mode ? EVAL_LAZY : EVAL_LAZY_BEYOND_MARGIN);
        if (f.best_score > f.alpha) {
            if (f.best_score >= f.beta) return true;
            f.alpha = f.best_score;
        }
    }
    return false;
}

// Stores a searched node's result; a reply to a null move (lazily evaluated) is not stored.
void store_qnode(const SearchState& s, const PlyFrame& f) {
    if (f.lazy_mode) return;
    const HashBound bound = f.best_score >= f.beta       ? HASH_LOWER
                            : f.best_score > f.qs_alpha ? HASH_EXACT
                                                        : HASH_UPPER;
    hash_store(s.side, s.key, QS_HASH_DEPTH, s.search_ply, bound, f.best_score,
               bound == HASH_UPPER ? MOVE_NONE : f.best_move, 0);
}

// The hash move, if it is among the node's moves, gets the first place.
void promote_hash_move(PlyFrame& f) {
    if (!f.hash_move) return;
    for (int i = 0; i < f.move_count; ++i)
        if (f.moves[i] == f.hash_move) {
            f.scores[i] = QS_HASH_MOVE_SCORE;
            return;
        }
}

// Keeps the moves from `first` on for which keep(see) holds, in generation order, with their
// exchange values as scores.
template <typename Keep>
void filter_by_see(SearchState& s, PlyFrame& f, int first, Keep keep) {
    int kept = first;
    for (int i = first; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        const int value = see(s, m);
        if (!keep(value)) continue;
        f.moves[kept] = m;
        f.scores[kept] = value;
        ++kept;
    }
    f.move_count = kept;
}

void score_evasions(SearchState& s, PlyFrame& f) {
    for (int i = 0; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        int value;
        if (move_captured(m) || move_promotion(m)) {
            value = see(s, m);
            if (value < 0) value -= EVASION_OFFSET;
        } else {
            value = int(history_score[s.side][history_index(m)].load(std::memory_order_relaxed)) -
                    EVASION_OFFSET;
        }
        f.scores[i] = value;
    }
}

// The next move of a quiescence node, or 0.
Move next_qmove(SearchState& s, PlyFrame& f) {
    if (f.stage == QSTAGE_NEW) {
        f.move_index = 0;
        f.move_count = 0;
        f.stage = QSTAGE_CAPTURES;
    }
    for (;;) {
        while (f.move_index >= f.move_count) {
            if (f.stage > QSTAGE_CHECKS) return MOVE_NONE;
            if (f.stage == QSTAGE_CAPTURES && in_check(s)) {
                generate_evasions(s);
                f.sort_pending = 1;
                score_evasions(s, f);
                promote_hash_move(f);
                f.stage = QSTAGE_EVASIONS;
            } else if (f.stage == QSTAGE_CAPTURES) {
                generate_captures(s);
                f.sort_pending = 1;
                filter_by_see(s, f, 0, [](int v) { return v >= 0; });
                promote_hash_move(f);
                f.stage = QSTAGE_CHECKS;
            } else {
                if (f.qcheck_depth > 0) {
                    const int first = f.move_count;
                    generate_quiet_checks(s);
                    f.sort_pending = 0;
                    // Only checks whose checking man cannot be won.
                    filter_by_see(s, f, first, [](int v) { return v == 0; });
                }
                f.stage = QSTAGE_DONE;
            }
        }
        if (f.sort_pending) pick_best(f, f.move_index, f.move_count);
        const Move m = f.moves[f.move_index++];
        // Evasions are legal; anything else is tested before it is made.
        if (f.stage != QSTAGE_EVASIONS && exposes_own_king(s, m)) continue;
        f.current_move = m;
        return m;
    }
}

}  // namespace

void qsearch(SearchState& s) {
    const int start_ply = s.search_ply;
    bool leaving = enter_qnode(s, *s.frame);
    for (;;) {
        // A stop leaves at once, back at the starting frame, whose result is then meaningless.
        if (poll_due_and_stopped(s)) {
            while (s.search_ply > start_ply) {
                step_down(s);
                unmake_move(s);
            }
            return;
        }
        if (leaving) {
            // Leave the node at search_ply; its parent takes the result.
            if (s.search_ply == start_ply) return;
            const PlyFrame& c = *s.frame;
            const int score = -c.best_score;
            step_down(s);
            unmake_move(s);
            PlyFrame& f = *s.frame;
            leaving = false;
            if (score > f.best_score) {
                f.best_score = score;
                f.best_move = f.current_move;
                if (score > f.alpha) {
                    if (score >= f.beta) {
                        store_qnode(s, f);
                        leaving = true;
                        continue;
                    }
                    f.alpha = score;
                    f.pv[s.search_ply] = f.current_move;
                    for (int i = s.search_ply + 1; i < c.pv_length; ++i) f.pv[i] = c.pv[i];
                    f.pv_length = c.pv_length;
                }
            }
        }

        // Move loop of the node at search_ply.
        PlyFrame& f = *s.frame;
        const Move m = next_qmove(s, f);
        if (!m) {
            if (f.stage == QSTAGE_EVASIONS && f.legal_moves == 0)
                f.best_score = mated_score(s.search_ply);
            store_qnode(s, f);
            leaving = true;
            continue;
        }
        ++f.legal_moves;
        int qcheck = f.qcheck_depth - ONE_PLY;
        if (f.stage == QSTAGE_EVASIONS) {
            if (f.move_count == 1) qcheck += QCHECK_SINGLE_REPLY_REFUND;
            else if (f.move_count == 2) qcheck += QCHECK_TWO_REPLIES_REFUND;
        }
        // The child probes and evaluates at once: its table entries start loading first.
        const uint64_t child_key = key_after(s, m);
        hash_prefetch(s.side ^ 1, child_key);
        eval_prefetch(child_key);
        make_move(s, m);
        step_up(s);
        PlyFrame& c = *s.frame;
        c.alpha = -f.beta;
        c.beta = -f.alpha;
        c.qcheck_depth = qcheck;
        c.lazy_mode = f.lazy_mode;
        leaving = enter_qnode(s, c);
    }
}
