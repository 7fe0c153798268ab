// Static exchange evaluation: what a capture wins or loses when both sides recapture on the
// target square with their least valuable man and either may stop. Reads the board only.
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

// A slider of either colour found on `sq` that fits the line type joins its side's list.
inline void add_line_slider(const int* board, int sq, bool ortho, AttackerList* lists) {
    const int code = board[sq];
    const int kind = code_kind[code];
    if (code == EMPTY || code == OFFBOARD) return;
    if (kind == QUEEN || (ortho ? kind == ROOK : kind == BISHOP)) lists[code_color[code]].add(sq);
}

}  // namespace

int see(const SearchState& s, Move m) {
    const int* const board = s.board;
    const int f = move_from(m), t = move_to(m);
    const int piece = move_piece(m);
    AttackerList lists[2];

    // 1. Collect the attackers of t. The moving man (on f) is accounted for separately.
    // 1.1 Pawns.
    if (t - 17 != f && board[t - 17] == WP) lists[WHITE].add(t - 17);
    if (t - 15 != f && board[t - 15] == WP) lists[WHITE].add(t - 15);
    if (t + 15 != f && board[t + 15] == BP) lists[BLACK].add(t + 15);
    if (t + 17 != f && board[t + 17] == BP) lists[BLACK].add(t + 17);
    // 1.2 Knights.
    for (const PieceNode* n = s.piece_list[WN]; n; n = n->next) {
        if (n->square != f && (delta_info[t - n->square].kinds & 16)) lists[WHITE].add(n->square);
    }
    for (const PieceNode* n = s.piece_list[BN]; n; n = n->next) {
        if (n->square != f && (delta_info[t - n->square].kinds & 16)) lists[BLACK].add(n->square);
    }
    // 1.3-1.4 The first man on each ray; a ray meeting f stops there.
    for (int step : {16, -16, 1, -1}) {
        const int sq = first_occupied(board, t, step);
        if (sq != f) {
            const int code = board[sq];
            if (code == WQ || code == WR) lists[WHITE].add(sq);
            else if (code == BQ || code == BR) lists[BLACK].add(sq);
        }
    }
    for (int step : {17, 15, -15, -17}) {
        const int sq = first_occupied(board, t, step);
        if (sq != f) {
            const int code = board[sq];
            if (code == WQ || code == WB) lists[WHITE].add(sq);
            else if (code == BQ || code == BB) lists[BLACK].add(sq);
        }
    }
    // 1.5 Kings.
    const int wk = s.piece_list[WK]->square, bk = s.piece_list[BK]->square;
    if (wk != f && (delta_info[t - wk].kinds & 1)) lists[WHITE].add(wk);
    if (bk != f && (delta_info[t - bk].kinds & 1)) lists[BLACK].add(bk);
    // 1.6 The slider standing behind the moving man.
    if (code_color[piece] == s.side) {
        const int d = delta_info[f - t].step;
        if (d != 0) add_line_slider(board, first_occupied(board, f, d), orthogonal(d), lists);
    }

    // 2. Swap off, each side recapturing with its least valuable man.
    int gain[MAX_GAINS];
    int n = 1;
    gain[0] = see_value[move_captured(m)];
    int value = see_value[piece];
    int to_move = code_color[piece] ^ 1;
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
            if (behind != f) add_line_slider(board, behind, orthogonal(d), lists);
        }
        to_move ^= 1;
    }

    // 3. Back up: either side may stop capturing.
    for (int k = n - 1; k >= 1; --k) {
        if (-gain[k] < gain[k - 1]) gain[k - 1] = -gain[k];
    }
    return gain[0] * 100;
}
