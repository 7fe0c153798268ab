// Pawn structure with the pawn hash: rook pawns, doubled, isolated and backward pawns, pawns
// side by side, candidates, and the passed-pawn files the later terms read.
#include "eval/eval_internal.h"
#include "platform/platform.h"

using namespace eval;

namespace {

inline bool is_pawn(int code) { return code == WP || code == BP; }

// A pawn that cannot be supported by a neighbour and whose advance is in danger.
template <int Us>
bool is_backward(const SearchState& s, int sq, int r) {
    constexpr int Them = 1 - Us;
    constexpr int up = Us == WHITE ? 16 : -16;
    constexpr int own_pawn = code_of(Us, PAWN);
    const uint8_t* own = s.attack_map[Us];
    const uint8_t* enemy = s.attack_map[Them];
    const int defence = own[sq], attack = enemy[sq];
    if (defence > attack) return false;
    // Far enough up the board, a neighbour two ranks behind can still come up to support.
    if (r >= 3) {
        for (int side_step : {-1, 1}) {
            const int helper = sq - 2 * up + side_step;
            const int path = sq - up + side_step;
            if (s.board[helper] == own_pawn && !is_pawn(s.board[path]) && own[path] >= enemy[path])
                return false;
        }
    }
    const int front = sq + up;
    if (is_pawn(s.board[front])) return true;
    if (enemy[front] != 0) return true;
    return defence == attack;
}

// One side's pawn-structure total (unscaled); sets passed_files[Us].
template <int Us>
int pawn_side(SearchState& s) {
    constexpr int Them = 1 - Us;
    constexpr int up = Us == WHITE ? 16 : -16;
    const uint8_t* own = s.attack_map[Us];
    const uint8_t* enemy = s.attack_map[Them];
    const int* own_ranks = s.pawn_ranks[Us];      // by file + 1
    const int* enemy_ranks = s.pawn_ranks[Them];
    int total = 0;
    for (const PieceNode* n = s.piece_list[code_of(Us, PAWN)]; n; n = n->next) {
        const int sq = n->square;
        const int f = file_of(sq);
        const int r = relative_rank(Us, sq);
        const int ahead = ranks_ahead(Us, rank_of(sq));

        // 1-2. Rook pawn, doubled pawn.
        if (f == 0 || f == 7) total -= weights.rook_pawn;
        if (own_ranks[f + 1] & ~(1 << rank_of(sq))) total -= weights.doubled[f];

        // 3-5. Side by side (a neighbour on the same rank covers the square ahead), else
        // isolated, else possibly backward.
        if (own[sq + up] != 0) {
            total += weights.side_by_side;
        } else if ((own_ranks[f] | own_ranks[f + 2]) == 0) {
            total -= weights.isolated[f];
        } else if (is_backward<Us>(s, sq, r)) {
            const bool file_ahead_blocked = ((own_ranks[f + 1] | enemy_ranks[f + 1]) & ahead) != 0;
            total -= file_ahead_blocked ? weights.backward[f] / 2 : weights.backward[f];
        }

        // 6-7. Passed, else a candidate whose path is covered at least as well as attacked.
        if (((enemy_ranks[f] | enemy_ranks[f + 1] | enemy_ranks[f + 2]) & ahead) == 0) {
            s.passed_files[Us] |= 1 << f;
        } else if (((own_ranks[f + 1] | enemy_ranks[f + 1]) & ahead) == 0) {
            bool covered = true;
            for (int t = sq + up; relative_rank(Us, t) <= 6; t += up) {
                if (own[t] < enemy[t]) {
                    covered = false;
                    break;
                }
            }
            if (covered) total += weights.passed_rank[r] / 2;
        }
    }
    return total;
}

}  // namespace

int pawn_eval(SearchState& s) {
    const int scale = s.personality->pawn_structure_scale;
    s.passed_files[WHITE] = s.passed_files[BLACK] = 0;

    // 1. Pawn hash, shared by all threads without a lock (key xor data, see eval.h): the
    // stored score is unscaled, so a new scale applies to old entries at once. A hit and a miss
    // scale the same White-minus-Black number, so the result never depends on what was
    // evaluated before; truncation toward zero keeps it colour-symmetric.
    pawn_probes.increment();
    PawnHashEntry& entry = pawn_table[s.pawn_key & pawn_mask];
    const uint64_t data = entry.data.load(std::memory_order_relaxed);
    const uint64_t check = entry.check.load(std::memory_order_relaxed);
    if ((check ^ data) == s.pawn_key) {
        pawn_hits.increment();
        s.passed_files[WHITE] = int((data >> 16) & 0xFF);
        s.passed_files[BLACK] = int((data >> 24) & 0xFF);
        return int(int16_t(data & 0xFFFF)) * scale / 100;
    }

    // 2-3. Both sides, then store.
    const int w = pawn_side<WHITE>(s);
    const int b = pawn_side<BLACK>(s);
    const uint64_t packed = uint64_t(uint16_t(w - b)) |
                            uint64_t(s.passed_files[WHITE] | s.passed_files[BLACK] << 8) << 16;
    entry.check.store(s.pawn_key ^ packed, std::memory_order_relaxed);
    entry.data.store(packed, std::memory_order_relaxed);

    // 4. Scaled as a hit will scale it.
    return (w - b) * scale / 100;
}

int pawn_eval_unhashed(SearchState& s) {
    const int scale = s.personality->pawn_structure_scale;
    s.passed_files[WHITE] = s.passed_files[BLACK] = 0;
    const int w = pawn_side<WHITE>(s);
    const int b = pawn_side<BLACK>(s);
    return w * scale / 100 - b * scale / 100;
}
