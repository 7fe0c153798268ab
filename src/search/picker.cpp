// The staged move picker, the history table and the killers. next_move hands out the moves of
// a node one at a time: hash move, winning and equal captures (by exchange value), killers,
// quiet moves by history, losing captures; in check, the evasions by a combined score. All of
// its state lives in the node's PlyFrame, so a node can be left and resumed at any time.
#include <cassert>

#include "movegen/movegen.h"
#include "search/search.h"

namespace {

constexpr int HASH_MOVE_SCORE = 10000;
constexpr int KILLER1_SCORE = 2000, GRAND_KILLER1_SCORE = 1500;
constexpr int KILLER2_SCORE = 1000, GRAND_KILLER2_SCORE = 500;
constexpr int CHECK_KILLER1_SCORE = 90, CHECK_GRAND_KILLER1_SCORE = 85;
constexpr int CHECK_KILLER2_SCORE = 80, CHECK_GRAND_KILLER2_SCORE = 75;
// History counters are halved once one of them reaches this.
constexpr uint32_t HISTORY_LIMIT = MAX_NUMBER;

inline int history_of(int side, Move m) {
    return int(history_score[side][history_index(m)].load(std::memory_order_relaxed));
}

inline bool is_tactical(Move m) { return move_captured(m) != 0 || move_promotion(m) != 0; }

// Moves the highest score of [index, count) to index (the first one on ties).
inline void select_best(PlyFrame& f, int index, int count) {
    // Two passes: the maximum (a reduction the compiler vectorises), then its first place,
    // which is found at once when the scores are equal (history counters are often all 0).
    int top = f.scores[index];
    for (int i = index + 1; i < count; ++i) top = f.scores[i] > top ? f.scores[i] : top;
    int best = index;
    while (f.scores[best] != top) ++best;
    if (best != index) {
        const Move m = f.moves[best];
        const int sc = f.scores[best];
        f.moves[best] = f.moves[index];
        f.scores[best] = f.scores[index];
        f.moves[index] = m;
        f.scores[index] = sc;
    }
}

// In check, instead of every other stage: all evasions, scored hash move, killers, then by
// exchange or history.
void stage_evasions(SearchState& s, PlyFrame& f) {
    const int first = f.move_count;
    generate_evasions(s);
    f.sort_pending = 1;
    const bool grand = s.search_ply > 1;
    const PlyFrame* g = grand ? s.frame - 2 : nullptr;
    for (int i = first; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        int score;
        if (m == f.hash_move) score = HASH_MOVE_SCORE;
        else if (m == f.killer1) score = CHECK_KILLER1_SCORE;
        else if (grand && m == g->killer1) score = CHECK_GRAND_KILLER1_SCORE;
        else if (m == f.killer2) score = CHECK_KILLER2_SCORE;
        else if (grand && m == g->killer2) score = CHECK_GRAND_KILLER2_SCORE;
        else if (is_tactical(m)) {
            score = see(s, m);
            if (score < 0) score -= EVASION_OFFSET;
        } else {
            score = history_of(s.side, m) - EVASION_OFFSET;
        }
        f.scores[i] = score;
    }
}

// Captures and promotions sorted by exchange value; the losing ones (and the copy of the hash
// move) are put aside behind the list end until STAGE_BAD_CAPTURES.
void stage_captures(SearchState& s, PlyFrame& f) {
    const int first = f.move_count;
    generate_captures(s);
    f.sort_pending = 0;
    const int end = f.move_count;
    for (int i = first; i < end; ++i) {
        f.scores[i] = f.moves[i] == f.hash_move ? TRIED_MARKER : see(s, f.moves[i]);
    }
    for (int i = first; i < end; ++i) {
        select_best(f, i, end);
        if (f.scores[i] < 0) {
            f.bad_capture_start = i;
            f.capture_end = end;
            f.move_count = i;
            break;
        }
    }
}

inline void append(PlyFrame& f, Move m, int score) {
    assert(f.move_count < MAX_MOVES);
    f.moves[f.move_count] = m;
    f.scores[f.move_count] = score;
    f.move_count += 1;
}

// The killers that are playable here, each once.
void stage_killers(SearchState& s, PlyFrame& f) {
    if (f.bad_capture_start != -1) f.move_index = f.move_count = f.capture_end;
    f.sort_pending = 0;
    const Move hash = f.hash_move, k1 = f.killer1, k2 = f.killer2;
    const bool grand = s.search_ply > 1;
    const Move g1 = grand ? (s.frame - 2)->killer1 : MOVE_NONE;
    const Move g2 = grand ? (s.frame - 2)->killer2 : MOVE_NONE;
    if (k1 && k1 != hash && is_valid_move(s, k1)) append(f, k1, KILLER1_SCORE);
    if (grand && g1 && g1 != hash && g1 != k1 && is_valid_move(s, g1))
        append(f, g1, GRAND_KILLER1_SCORE);
    if (k2 && k2 != hash && (!grand || k2 != g1) && is_valid_move(s, k2))
        append(f, k2, KILLER2_SCORE);
    if (grand && g2 && g2 != hash && g2 != k1 && g2 != k2 && is_valid_move(s, g2))
        append(f, g2, GRAND_KILLER2_SCORE);
}

// The quiet moves by history; those already tried are marked.
void stage_quiets(SearchState& s, PlyFrame& f) {
    const int first = f.move_count;
    generate_quiets(s);
    const bool grand = s.search_ply > 1;
    const Move hash = f.hash_move, k1 = f.killer1, k2 = f.killer2;
    const Move g1 = grand ? (s.frame - 2)->killer1 : MOVE_NONE;
    const Move g2 = grand ? (s.frame - 2)->killer2 : MOVE_NONE;
    const auto& table = history_score[s.side];
    // Equal scores and no tried move: the selection would keep generation order, so skip it
    // (common where the history is still empty, and in perft).
    bool uniform = true;
    for (int i = first; i < f.move_count; ++i) {
        const Move m = f.moves[i];
        if (m == hash || m == k1 || m == k2 || (grand && (m == g1 || m == g2))) {
            f.scores[i] = TRIED_MARKER;
            uniform = false;
        } else {
            f.scores[i] = int(table[history_index(m)].load(std::memory_order_relaxed));
            uniform = uniform && f.scores[i] == f.scores[first];
        }
    }
    f.sort_pending = !uniform;
}

}  // namespace

std::atomic<uint32_t> history_score[2][4096];

void pick_best(PlyFrame& f, int index, int count) { select_best(f, index, count); }

Move next_move(SearchState& s) {
    PlyFrame& f = *s.frame;
    if (f.stage == STAGE_NEW) {
        f.move_index = 0;
        f.move_count = 0;
        f.stage = STAGE_FIRST;
        f.bad_capture_start = -1;
    }
    const bool check = in_check(s);
    for (;;) {
        if (f.move_index < f.move_count) {
            // Pick.
            if (f.sort_pending) select_best(f, f.move_index, f.move_count);
            if (f.scores[f.move_index] == TRIED_MARKER) {
                f.move_index = f.move_count;   // everything left was tried already
                continue;
            }
            const Move m = f.moves[f.move_index];
            f.move_index += 1;
            // Evasions are legal; anything else must not leave the king attacked.
            if (!check && exposes_own_king(s, m)) continue;
            f.current_move = m;
            return m;
        }
        // The stage's list is used up: the next stage makes its own.
        switch (f.stage) {
        case STAGE_FIRST:
            if (check) {
                stage_evasions(s, f);
                f.stage = STAGE_EVASIONS;
            } else {
                f.sort_pending = 0;
                if (f.hash_move) append(f, f.hash_move, HASH_MOVE_SCORE);
                f.stage = STAGE_HASH_MOVE;
            }
            break;
        case STAGE_HASH_MOVE:
            stage_captures(s, f);
            f.stage = STAGE_GOOD_CAPTURES;
            break;
        case STAGE_GOOD_CAPTURES:
            stage_killers(s, f);
            f.stage = STAGE_KILLERS;
            break;
        case STAGE_KILLERS:
            stage_quiets(s, f);
            f.stage = STAGE_QUIETS;
            break;
        case STAGE_QUIETS:
            if (f.bad_capture_start != -1) {
                f.move_index = f.bad_capture_start;
                f.move_count = f.capture_end;
                f.sort_pending = 1;
            }
            f.stage = STAGE_BAD_CAPTURES;
            break;
        default:   // STAGE_BAD_CAPTURES, STAGE_EVASIONS: the node has no move left
            return MOVE_NONE;
        }
    }
}

int passed_pawn_push(const SearchState& s, Move m) {
    const int piece = move_piece(m);
    if (code_kind[piece] != PAWN) return 0;
    const int t = move_to(m);
    const int rank = rank_of(t), file = file_of(t);
    if (piece == WP) {
        if (rank == 6) return 2;
        if (rank != 4 && rank != 5) return 0;
        for (int r = rank + 1; r <= 6; ++r) {
            for (int df = -1; df <= 1; ++df) {
                const int fl = file + df;
                if (fl >= 0 && fl <= 7 && s.board[r * 16 + fl] == BP) return 0;
            }
        }
        return 1;
    }
    if (rank == 1) return 2;
    if (rank != 2 && rank != 3) return 0;
    for (int r = rank - 1; r >= 1; --r) {
        for (int df = -1; df <= 1; ++df) {
            const int fl = file + df;
            if (fl >= 0 && fl <= 7 && s.board[r * 16 + fl] == WP) return 0;
        }
    }
    return 1;
}

void update_history(SearchState& s, Move m, int depth) {
    const int plies = depth / 8 + (depth % 8 ? 1 : 0);
    std::atomic<uint32_t>& counter = history_score[s.side][history_index(m)];
    // Racing updates from other threads may be lost; that only blurs the ordering.
    const uint32_t value = counter.load(std::memory_order_relaxed) + uint32_t(plies * plies);
    counter.store(value, std::memory_order_relaxed);
    if (value >= HISTORY_LIMIT) {
        for (auto& side_table : history_score) {
            for (auto& c : side_table) {
                c.store(c.load(std::memory_order_relaxed) >> 1, std::memory_order_relaxed);
            }
        }
    }
    PlyFrame& f = *s.frame;
    if (m != f.killer1) {
        f.killer2 = f.killer1;
        f.killer1 = m;
    }
}

void clear_history() {
    for (auto& side_table : history_score) {
        for (auto& c : side_table) c.store(0, std::memory_order_relaxed);
    }
}
