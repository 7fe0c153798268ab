// Static exchange evaluation: worked exchanges, each checked by hand move by move.
#include <gtest/gtest.h>

#include "support/rules.h"

using namespace rules_test;

TEST(See, Exchanges) {
    struct Case {
        const char* fen;
        const char* move;
        int value;
    };
    const Case cases[] = {
        // A pawn takes an undefended knight.
        {"4k3/8/8/3n4/4P3/8/8/4K3 w - - 0 1", "e4d5", 300},
        // A queen takes a pawn defended by a pawn: 1 - 9.
        {"4k3/8/2p5/3p4/8/8/8/3QK3 w - - 0 1", "d1d5", -800},
        // The rook behind the moving rook joins in: 5 - 5 + 5, Black stops.
        {"rr5k/8/8/8/8/8/R7/R6K w - - 0 1", "a2a8", 500},
        // Defended by a knight instead: 5 - 5 + 3.
        {"r6k/2n5/8/8/8/8/R7/R6K w - - 0 1", "a2a8", 300},
        // The king recaptures only when nothing can take it back.
        {"8/8/4k3/3p4/8/8/3R4/3RK3 w - - 0 1", "d2d5", 100},
        {"8/8/4k3/3p4/8/8/3R4/4K3 w - - 0 1", "d2d5", -400},
        // X-rays on both sides: Rxd5 Rxd5 Qxd5 Qxd5, White stops after the first recapture.
        {"3q3k/3r4/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", -400},
        // A queen behind the moving rook, Black's rook recaptures, the queen takes back.
        {"3r3k/8/8/3p4/8/8/3R4/3QK3 w - - 0 1", "d2d5", 100},
        // Quiet moves: onto a square a pawn attacks, and onto a safe one.
        {"4k3/8/8/8/6p1/8/8/4K1N1 w - - 0 1", "g1f3", -300},
        {"4k3/8/8/8/6p1/8/8/4K1N1 w - - 0 1", "g1e2", 0},
        // A promotion by push is valued as the pawn that moves.
        {"r6k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", -100},
        {"7k/4P3/8/8/8/8/8/4K3 w - - 0 1", "e7e8q", 0},
        // An en-passant capture, defended by a pawn.
        {"4k3/2p5/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 0},
        // Black to move: a bishop takes a rook defended by a pawn.
        {"4k3/8/8/2b5/8/4R3/3P4/4K3 b - - 0 1", "c5e3", 200},
        // NxP, PxN, BxP: 1 - 3 + 1.
        {"4k3/4p3/3p4/8/1BN5/8/8/4K3 w - - 0 1", "c4d6", -100},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        const Move m = find_move(*s, c.move);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
        EXPECT_EQ(see(*s, m), c.value) << c.fen << " " << c.move;
    }
}

namespace {

// An independent exchange: the men really move on a copy of the board, each side recaptures
// with its least valuable attacker found by a board scan, and either side may stop.
constexpr int oracle_value[14] = {0, 99, 9, 5, 3, 3, 1, 99, 9, 5, 3, 3, 1, 0};

int least_valuable_attacker(const int* board, int side, int t) {
    int best = -1;
    for (int from = 0; from < 128; ++from) {
        if ((from & 0x88) || from == t) continue;
        const int code = board[from];
        if (code == EMPTY || code_color[code] != side) continue;
        const int kind = code_kind[code];
        const int dr = (t >> 4) - (from >> 4), df = (t & 7) - (from & 7);
        const int adr = std::abs(dr), adf = std::abs(df);
        bool hit = false;
        if (kind == KING) hit = adr <= 1 && adf <= 1;
        else if (kind == KNIGHT) hit = (adr == 1 && adf == 2) || (adr == 2 && adf == 1);
        else if (kind == PAWN) hit = adf == 1 && dr == (side == WHITE ? 1 : -1);
        else {
            const bool straight = dr == 0 || df == 0, diagonal = adr == adf;
            if (kind == QUEEN ? straight || diagonal : kind == ROOK ? straight : diagonal) {
                const int step = ((dr > 0) - (dr < 0)) * 16 + ((df > 0) - (df < 0));
                int x = from + step;
                while (x != t && board[x] == EMPTY) x += step;
                hit = x == t;
            }
        }
        if (hit && (best < 0 || oracle_value[code] < oracle_value[board[best]])) best = from;
    }
    return best;
}

int recapture(int* board, int t, int side) {
    const int from = least_valuable_attacker(board, side, t);
    if (from < 0) return 0;
    const int won = oracle_value[board[t]];
    board[t] = board[from];
    board[from] = EMPTY;
    return std::max(0, won - recapture(board, t, 1 - side));
}

int see_by_playing(const SearchState& s, Move m) {
    int board[128];
    for (int i = 0; i < 128; ++i) board[i] = s.board[i];
    const int f = move_from(m), t = move_to(m);
    // The promoted man counts as the pawn; an en-passant victim stays where it stood.
    const int gain = oracle_value[move_captured(m)];
    board[t] = move_piece(m);
    board[f] = EMPTY;
    return (gain - recapture(board, t, 1 - code_color[move_piece(m)])) * 100;
}

}  // namespace

TEST(See, AgreesWithPlayingTheExchangeOut) {
    int compared = 0, nonzero = 0;
    for_random_positions(3, 120, [&](SearchState& s) {
        for (Move m : generate(s, generate_all)) {
            if (move_is_castle(m)) continue;
            const int value = see(s, m);
            EXPECT_EQ(value, see_by_playing(s, m)) << text(m);
            ++compared;
            if (value != 0) ++nonzero;
        }
    });
    EXPECT_GT(nonzero, 5000);
    EXPECT_GT(compared, 50000);
}
