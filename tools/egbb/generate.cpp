#include "generate.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "movegen.hpp"

namespace egbb {

namespace {

constexpr std::uint64_t chunk_positions = 1 << 14;  // work unit of the parallel loops
constexpr int never = -1000000;                      // score below any outcome

// Outcome of a position for its side to move, ordered so that larger is
// better: a win in d plies is win_mark - d, a loss in d plies d - win_mark.
constexpr int win_mark = 1000;

int score_of_code(std::uint8_t c) {
    if (code_is_win(c)) return win_mark - code_plies(c);
    if (code_is_loss(c)) return code_plies(c) - win_mark;
    return 0;
}
std::uint8_t code_of_score(int s) {
    if (s > 0) return win_code(win_mark - s);
    if (s < 0) return loss_code(s + win_mark);
    return code_draw;
}
// The mover's outcome when the opponent, to move after the move, has `s`.
int back_one_ply(int s) { return s > 0 ? -s + 1 : s < 0 ? -s - 1 : 0; }

template <class F>
void parallel_for(std::uint64_t n, int threads, F&& body) {
    std::atomic<std::uint64_t> next{0};
    auto worker = [&] {
        for (;;) {
            std::uint64_t begin = next.fetch_add(chunk_positions, std::memory_order_relaxed);
            if (begin >= n) return;
            body(begin, std::min(n, begin + chunk_positions));
        }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();
}

// The arrays are written by several threads during a step; all shared
// accesses go through atomic_ref (relaxed: steps are separated by joins).
std::uint8_t load(const std::uint8_t& b) {
    return std::atomic_ref<std::uint8_t>(const_cast<std::uint8_t&>(b)).load(std::memory_order_relaxed);
}
void store(std::uint8_t& b, std::uint8_t v) { std::atomic_ref<std::uint8_t>(b).store(v, std::memory_order_relaxed); }

// Working state of one ending. value[s][i] holds the code of position i with
// s to move (0 meaning "draw or not known yet"); counter[s][i] the weighted
// number of moves into this ending not yet known to lose (see init_position);
// special marks positions with a double step the opponent can answer en
// passant, which are solved by forward evaluation alone.
struct Work {
    Indexer ix;
    const TableSet* known;
    int threads;
    std::vector<std::uint8_t> value[2];
    std::vector<std::uint8_t> counter[2];
    std::vector<std::uint64_t> special_bits[2];
    std::vector<std::uint64_t> special_list[2];
    std::atomic<int> deepest{0};
};

bool is_special(const Work& w, int s, std::uint64_t i) { return (w.special_bits[s][i >> 6] >> (i & 63)) & 1; }

void note_depth(Work& w, int plies) {
    if (plies > max_plies) {
        std::fprintf(stderr, "tarnwel-egbb: %s: distance beyond %d plies, value coding too small\n",
                     material_name(w.ix.material).c_str(), max_plies);
        std::exit(1);
    }
    int d = w.deepest.load(std::memory_order_relaxed);
    while (plies > d && !w.deepest.compare_exchange_weak(d, plies, std::memory_order_relaxed)) {
    }
}

// Value of a position outside this ending after a capture or promotion, from
// the view of its side to move.
int exit_score(const Work& w, const std::uint8_t* sq, const Move& mv, int stm_after) {
    const Material& m = w.ix.material;
    LoosePosition p;
    for (int i = 0; i < m.count; ++i) {
        if (i == mv.victim) continue;
        p.color[p.count] = m.color[i];
        p.type[p.count] = i == mv.slot && mv.promo ? mv.promo : m.type[i];
        p.sq[p.count] = i == mv.slot ? mv.to : sq[i];
        ++p.count;
    }
    p.stm = stm_after;
    int c = lookup_code(*w.known, p);
    if (c < 0 || c == code_illegal) {
        std::fprintf(stderr, "tarnwel-egbb: %s needs an ending that is not available\n",
                     material_name(m).c_str());
        std::exit(1);
    }
    return score_of_code(static_cast<std::uint8_t>(c));
}

// Best en-passant answer for the opponent after our double step to `to`,
// from the opponent's view; `never` if he has none.
int en_passant_best(const Work& w, const std::uint8_t* after, int opp, int to) {
    int slots[2];
    int n = en_passant_captures(w.ix.material, after, opp, to, slots);
    int best = never;
    int victim = -1;
    for (int i = 0; i < w.ix.material.count; ++i)
        if (after[i] == to) victim = i;
    for (int k = 0; k < n; ++k) {
        Move cap{static_cast<std::uint8_t>(slots[k]), after[slots[k]],
                 static_cast<std::uint8_t>(to + (opp == white ? 8 : -8)), static_cast<std::int8_t>(victim), 0, false};
        best = std::max(best, back_one_ply(exit_score(w, after, cap, opp ^ 1)));
    }
    return best;
}

// Forward evaluation of position (s, sq) when every position whose distance
// is at most `known_plies` carries its final code. Returns the code if that
// settles it, or -1.
int evaluate(const Work& w, const std::uint8_t* sq, int s, int known_plies) {
    const Material& m = w.ix.material;
    Move moves[max_moves];
    int n = generate_moves(m, sq, s, moves);
    int best = never;
    bool all_known = true;
    for (int k = 0; k < n; ++k) {
        const Move& mv = moves[k];
        int outcome;  // opponent's view, or `never` if unknown
        if (mv.victim >= 0 || mv.promo) {
            outcome = exit_score(w, sq, mv, s ^ 1);
        } else {
            std::uint8_t after[max_men];
            apply_internal(sq, mv, after);
            std::uint8_t c = load(w.value[s ^ 1][encode_index(w.ix, after)]);
            bool final_code = code_is_loss(c) || (code_is_win(c) && code_plies(c) <= known_plies);
            outcome = final_code ? score_of_code(c) : never;
            if (mv.double_step) {
                int ep = en_passant_best(w, after, s ^ 1, mv.to);
                if (ep != never) {
                    Move reply[max_moves];
                    if (generate_moves(m, after, s ^ 1, reply) == 0)
                        outcome = ep;  // the capture is his only move
                    else if (outcome != never)
                        outcome = std::max(outcome, ep);
                    else if (ep > 0 && win_mark - ep <= known_plies)
                        outcome = ep;  // quicker than anything not known yet
                }
            }
        }
        if (outcome == never) {
            all_known = false;
            continue;
        }
        best = std::max(best, back_one_ply(outcome));
    }
    if (n == 0) return in_check(m, sq, s) ? loss_code(0) : code_draw;
    if (best > 0 && win_mark - best <= known_plies + 1) return code_of_score(best);
    if (all_known) return code_of_score(best);
    return -1;
}

void init_position(Work& w, int s, std::uint64_t index, std::vector<std::uint64_t>& specials) {
    const Material& m = w.ix.material;
    std::uint8_t sq[max_men];
    std::uint8_t& v = w.value[s][index];
    if (!decode_index(w.ix, index, sq) || encode_index(w.ix, sq) != index || in_check(m, sq, s ^ 1)) {
        v = code_illegal;
        return;
    }
    Move moves[max_moves];
    int n = generate_moves(m, sq, s, moves);
    if (n == 0) {
        v = in_check(m, sq, s) ? loss_code(0) : code_draw;
        return;
    }
    // The counter sums, over moves staying in the ending, the number of
    // symmetries of the position reached. A retro move from a position Q
    // reaches this one as often as (moves here into Q's class) times
    // |sym(Q)| / |sym(here)|, so subtracting |sym(here)| per retro move
    // empties the counter exactly when every such move is known to lose.
    int best_exit = never, internal = 0, count = 0;
    bool special = false;
    for (int k = 0; k < n; ++k) {
        const Move& mv = moves[k];
        if (mv.victim >= 0 || mv.promo) {
            best_exit = std::max(best_exit, back_one_ply(exit_score(w, sq, mv, s ^ 1)));
            continue;
        }
        std::uint8_t after[max_men];
        apply_internal(sq, mv, after);
        ++internal;
        count += symmetry_count(w.ix, after);
        int slots[2];
        if (mv.double_step && en_passant_captures(m, after, s ^ 1, mv.to, slots) > 0) special = true;
    }
    if (count > 255) {
        std::fprintf(stderr, "tarnwel-egbb: move counter overflow\n");
        std::exit(1);
    }
    w.counter[s][index] = static_cast<std::uint8_t>(count);
    if (internal == 0 || best_exit > 0) {
        v = code_of_score(best_exit);
        if (v != code_draw) note_depth(w, code_plies(v));
    }
    if (special) specials.push_back(index);
}

// Step `plies`: every position at exactly that distance passes its
// information to its predecessors.
void run_step(Work& w, int plies) {
    const std::uint8_t target = plies % 2 == 0 ? loss_code(plies) : win_code(plies);
    for (int qs = 0; qs < 2; ++qs) {
        const int mover = qs ^ 1;
        parallel_for(w.ix.size, w.threads, [&](std::uint64_t begin, std::uint64_t end) {
            const Material& m = w.ix.material;
            std::uint8_t sq[max_men];
            for (std::uint64_t q = begin; q < end; ++q) {
                if (w.value[qs][q] != target) continue;
                decode_index(w.ix, q, sq);
                for_each_unmove(m, sq, mover, [&](const std::uint8_t* pred, bool double_step) {
                    std::uint64_t p = encode_index(w.ix, pred);
                    if (p == no_index) return;  // kings touching
                    std::uint8_t& pv = w.value[mover][p];
                    std::uint8_t c = load(pv);
                    if (c == code_illegal) return;
                    if (double_step) {
                        int slots[2];
                        int moved = -1;
                        for (int i = 0; i < m.count; ++i)
                            if (pred[i] != sq[i]) moved = sq[i];
                        if (en_passant_captures(m, sq, qs, moved, slots) > 0) return;  // solved forward
                    }
                    if (plies % 2 == 0) {
                        // Q is lost: moving there wins in plies + 1.
                        if (c == code_draw || (code_is_win(c) && code_plies(c) > plies + 1)) {
                            store(pv, win_code(plies + 1));
                            note_depth(w, plies + 1);
                        }
                    } else if (c == code_draw && !is_special(w, mover, p)) {
                        // Q wins for the opponent: one more move of P known to lose.
                        std::uint8_t sym = static_cast<std::uint8_t>(symmetry_count(w.ix, pred));
                        std::uint8_t old = std::atomic_ref<std::uint8_t>(w.counter[mover][p]).fetch_sub(sym);
                        if (old == sym) {
                            std::uint8_t canon[max_men];
                            decode_index(w.ix, p, canon);
                            int r = evaluate(w, canon, mover, plies);
                            if (r >= 0 && code_is_loss(static_cast<std::uint8_t>(r))) {
                                store(pv, static_cast<std::uint8_t>(r));
                                note_depth(w, code_plies(static_cast<std::uint8_t>(r)));
                            }
                        } else if (old < sym) {
                            std::fprintf(stderr, "tarnwel-egbb: move counter underflow\n");
                            std::abort();
                        }
                    }
                });
            }
        });
    }
}

// Re-evaluates the en-passant positions until nothing changes.
void settle_special(Work& w, int known_plies) {
    bool changed = true;
    while (changed) {
        changed = false;
        for (int s = 0; s < 2; ++s)
            for (std::uint64_t p : w.special_list[s]) {
                std::uint8_t c = w.value[s][p];
                if (code_is_loss(c) || (code_is_win(c) && code_plies(c) <= known_plies + 1)) continue;
                std::uint8_t sq[max_men];
                decode_index(w.ix, p, sq);
                int r = evaluate(w, sq, s, known_plies);
                if (r < 0 || r == code_draw || r == c) continue;
                w.value[s][p] = static_cast<std::uint8_t>(r);
                note_depth(w, code_plies(static_cast<std::uint8_t>(r)));
                changed = true;
            }
    }
}

}  // namespace

std::shared_ptr<const Table> generate_table(const Material& m, const TableSet& known, int threads, GenStats* stats) {
    Work w;
    w.ix = make_indexer(m);
    w.known = &known;
    w.threads = std::max(1, threads);
    const std::uint64_t n = w.ix.size;
    for (int s = 0; s < 2; ++s) {
        w.value[s].assign(n, 0);
        w.counter[s].assign(n, 0);
        w.special_bits[s].assign((n + 63) / 64, 0);
        std::mutex lock;
        parallel_for(n, w.threads, [&](std::uint64_t begin, std::uint64_t end) {
            std::vector<std::uint64_t> specials;
            for (std::uint64_t i = begin; i < end; ++i) init_position(w, s, i, specials);
            std::lock_guard<std::mutex> g(lock);
            w.special_list[s].insert(w.special_list[s].end(), specials.begin(), specials.end());
        });
        std::sort(w.special_list[s].begin(), w.special_list[s].end());
        for (std::uint64_t p : w.special_list[s]) w.special_bits[s][p >> 6] |= std::uint64_t{1} << (p & 63);
    }

    settle_special(w, 0);
    int plies = 0;
    for (; plies <= w.deepest.load(); ++plies) {
        run_step(w, plies);
        settle_special(w, plies + 1);
    }

    auto t = std::make_shared<Table>();
    t->ix = w.ix;
    t->name = material_name(m);
    t->data = ByteBuffer(2 * n);
    for (int s = 0; s < 2; ++s) {
        std::copy(w.value[s].begin(), w.value[s].end(), t->data.data() + s * n);
        if (!stats) continue;
        for (std::uint8_t c : w.value[s]) {
            if (c == code_illegal) continue;
            ++stats->legal[s];
            if (code_is_win(c)) {
                ++stats->wins[s];
                stats->longest_win[s] = std::max(stats->longest_win[s], code_plies(c));
            } else if (code_is_loss(c)) {
                ++stats->losses[s];
            }
        }
    }
    if (stats) stats->steps = plies;
    return t;
}

}  // namespace egbb
