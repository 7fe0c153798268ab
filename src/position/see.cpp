// Static exchange evaluation: what a capture wins or loses when both sides recapture on the
// target square with their least valuable man and either may stop. Reads the board only.
#include <array>

#include "position/position.h"

namespace {

// Exchange values in pawns; the king counts 99 so that it recaptures only as a last resort.
constexpr int see_value[14] = {0, 99, 9, 5, 3, 3, 1, 99, 9, 5, 3, 3, 1, 0};

constexpr int MAX_ATTACKERS = 16;   // one side never has more men than this
constexpr int MAX_GAINS = 34;

struct AttackerList {
    int square[MAX_ATTACKERS];
    int count = 0;
    int used = 0;   // attackers [0, used) have been spent
    void add(int sq) {
        if (count < MAX_ATTACKERS) square[count++] = sq;
    }
};

inline bool orthogonal(int step) { return step == 1 || step == -1 || step == 16 || step == -16; }

// A man of either colour that slides along lines of this type (orthogonal or diagonal).
inline bool is_line_slider(int code, bool ortho) {
    const int kind = code_kind[code];
    if (code == EMPTY || code == OFFBOARD) return false;
    return kind == QUEEN || (ortho ? kind == ROOK : kind == BISHOP);
}

// Slots of the eight rays from the target square, by step + RAY_SLOT_OFFSET, in the order a
// walk from the target looks along them: 16, -16, 1, -1, then 17, 15, -15, -17.
constexpr int RAY_COUNT = 8;
constexpr int RAY_SLOT_OFFSET = 17;
constexpr auto ray_slot = [] {
    std::array<int, 2 * RAY_SLOT_OFFSET + 1> slots{};
    slots.fill(-1);
    const int steps[RAY_COUNT] = {16, -16, 1, -1, 17, 15, -15, -17};
    for (int i = 0; i < RAY_COUNT; ++i) slots[steps[i] + RAY_SLOT_OFFSET] = i;
    return slots;
}();

// The sliders of one code (a constant, so that its kind mask is too) with a clear line to t,
// by the slot of their ray from t.
template <int Code>
inline void collect_sliders(const SearchState& s, int f, int t, int* on_ray, unsigned& found) {
    const int* const board = s.board;
    for (const PieceNode* n = s.piece_list[Code]; n; n = n->next) {
        const int sq = n->square;
        const DeltaInfo line = delta_info[t - sq];
        if (sq == f || (line.kinds & kind_mask[Code]) == 0) continue;
        // Walked from t, as t itself may be empty (quiet moves, en passant).
        const int ray = -line.step;
        if (first_occupied(board, t, ray) != sq) continue;
        const int slot = ray_slot[ray + RAY_SLOT_OFFSET];
        on_ray[slot] = sq;
        found |= 1u << slot;
    }
}

// One side's attackers of t other than the man on f, in the order of their list: pawns,
// knights, sliders by ray, king. The order decides between attackers of equal value.
template <int Side>
void collect_attackers(const SearchState& s, int f, int t, AttackerList& list) {
    const int* const board = s.board;
    constexpr int pawn = Side == WHITE ? WP : BP, knight = Side == WHITE ? WN : BN;
    constexpr int queen = Side == WHITE ? WQ : BQ, rook = Side == WHITE ? WR : BR;
    constexpr int bishop = Side == WHITE ? WB : BB;
    // A pawn attacks t from one rank back (towards its own side).
    constexpr int back = Side == WHITE ? -16 : 16;
    if (t + back - 1 != f && board[t + back - 1] == pawn) list.add(t + back - 1);
    if (t + back + 1 != f && board[t + back + 1] == pawn) list.add(t + back + 1);
    for (const PieceNode* n = s.piece_list[knight]; n; n = n->next) {
        if (n->square != f && (delta_info[t - n->square].kinds & kind_mask[WN])) list.add(n->square);
    }
    // A slider whose line to t is clear. A line through f stops there: the man behind the
    // mover joins later. Walking a side's few sliders is cheaper than the eight rays from t.
    int on_ray[RAY_COUNT];
    unsigned found = 0;
    collect_sliders<queen>(s, f, t, on_ray, found);
    collect_sliders<rook>(s, f, t, on_ray, found);
    collect_sliders<bishop>(s, f, t, on_ray, found);
    for (; found; found &= found - 1) list.add(on_ray[__builtin_ctz(found)]);
    const int k = king_square(s, Side);
    if (k != f && (delta_info[t - k].kinds & kind_mask[WK])) list.add(k);
}

inline void collect_attackers(const SearchState& s, int side, int f, int t, AttackerList& list) {
    if (side == WHITE) collect_attackers<WHITE>(s, f, t, list);
    else collect_attackers<BLACK>(s, f, t, list);
}

}  // namespace

int see(const SearchState& s, Move m) {
    const int* const board = s.board;
    const int f = move_from(m), t = move_to(m);
    const int piece = move_piece(m);
    const int mover = code_color[piece];
    AttackerList lists[2];

    // 1. Collect the attackers of t, first those of the side that would take back, since
    //    without them the exchange ends at once. The moving man (on f) is accounted for
    //    separately.
    collect_attackers(s, mover ^ 1, f, t, lists[mover ^ 1]);
    // The slider standing behind the moving man joins its side's list last.
    int behind_mover = -1;
    if (mover == s.side) {
        const int d = delta_info[f - t].step;
        if (d != 0) {
            const int sq = first_occupied(board, f, d);
            if (is_line_slider(board[sq], orthogonal(d))) behind_mover = sq;
        }
    }
    if (behind_mover >= 0 && code_color[board[behind_mover]] != mover)
        lists[mover ^ 1].add(behind_mover);
    // Nothing can take back: the capture wins its victim.
    if (lists[mover ^ 1].count == 0) return see_value[move_captured(m)] * 100;
    collect_attackers(s, mover, f, t, lists[mover]);
    if (behind_mover >= 0 && code_color[board[behind_mover]] == mover)
        lists[mover].add(behind_mover);

    // 2. Swap off, each side recapturing with its least valuable man.
    int gain[MAX_GAINS];
    int n = 1;
    gain[0] = see_value[move_captured(m)];
    int value = see_value[piece];
    int to_move = mover ^ 1;
    while (n < MAX_GAINS) {
        AttackerList& list = lists[to_move];
        if (list.used >= list.count) break;
        gain[n] = value - gain[n - 1];
        ++n;
        int best = list.used;
        for (int i = list.used + 1; i < list.count; ++i) {
            if (see_value[board[list.square[i]]] < see_value[board[list.square[best]]]) best = i;
        }
        const int sq = list.square[best];
        list.square[best] = list.square[list.used];
        list.square[list.used] = sq;
        list.used += 1;
        value = see_value[board[sq]];
        // X-ray: a slider behind the man just used joins in.
        const int d = delta_info[sq - t].step;
        if (d != 0) {
            const int behind = first_occupied(board, sq, d);
            if (behind != f && is_line_slider(board[behind], orthogonal(d)))
                lists[code_color[board[behind]]].add(behind);
        }
        to_move ^= 1;
    }

    // 3. Back up: either side may stop capturing.
    for (int k = n - 1; k >= 1; --k) {
        if (-gain[k] < gain[k - 1]) gain[k - 1] = -gain[k];
    }
    return gain[0] * 100;
}
