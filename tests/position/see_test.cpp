// Static exchange evaluation: worked exchanges, each checked by hand move by move.
#include <gtest/gtest.h>

#include "position/rules_test_util.h"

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
