// Attack and legality tests: square_attacked, path_blocked, pin_step, exposes_own_king.
#include <gtest/gtest.h>

#include "support/rules.h"

using namespace rules_test;

TEST(SquareAttacked, AgreesWithABoardScanOnEverySquare) {
    const char* fens[] = {
        start_fen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    };
    for (const char* fen : fens) {
        auto s = make_state(fen);
        for (int side = 0; side < 2; ++side) {
            for (int t = 0; t < 120; ++t) {
                if (!on_board(t)) continue;
                // Occupied or empty, by either colour: the answer depends on attackers only.
                EXPECT_EQ(square_attacked(*s, side, t), !attackers(*s, side, t).empty())
                    << fen << " side " << side << " " << square_name(t);
            }
        }
        EXPECT_FALSE(square_attacked(*s, 2, sq("e4")));
    }
}

TEST(SquareAttacked, SliderStopsAtTheFirstMan) {
    auto s = make_state("4k3/8/8/8/8/8/8/R3K3 w - - 0 1");
    EXPECT_TRUE(square_attacked(*s, WHITE, sq("a4")));
    EXPECT_TRUE(square_attacked(*s, WHITE, sq("a8")));
    auto blocked = make_state("4k3/8/8/8/8/8/p7/R3K3 w - - 0 1");
    EXPECT_FALSE(square_attacked(*blocked, WHITE, sq("a4")));
    EXPECT_TRUE(square_attacked(*blocked, WHITE, sq("a2")));
}

TEST(PathBlocked, Cases) {
    auto s = make_state("4k3/8/8/8/3p4/8/8/R3K3 w - - 0 1");
    EXPECT_FALSE(path_blocked(*s, sq("a1"), sq("b1")));   // adjacent on a line
    EXPECT_FALSE(path_blocked(*s, sq("a1"), sq("d1")));
    EXPECT_TRUE(path_blocked(*s, sq("a1"), sq("f1")));    // the king stands between
    EXPECT_TRUE(path_blocked(*s, sq("a1"), sq("b3")));    // a knight's move apart
    EXPECT_TRUE(path_blocked(*s, sq("a1"), sq("h8")));    // d4 between
    EXPECT_FALSE(path_blocked(*s, sq("a1"), sq("d4")));   // the end squares do not count
}

TEST(PinStep, Cases) {
    struct Case {
        const char* fen;
        const char* square;
        int side;
        int step;
    };
    const Case cases[] = {
        {"4r2k/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4", WHITE, 16},
        {"4k3/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4", WHITE, 0},      // no pinner
        {"4r2k/8/8/4P3/4N3/8/8/4K3 w - - 0 1", "e4", WHITE, 0},   // another man behind
        {"4b2k/8/8/8/4N3/8/8/4K3 w - - 0 1", "e4", WHITE, 0},     // bishop on a file
        {"7k/8/8/8/8/2b5/3N4/4K3 w - - 0 1", "d2", WHITE, 15},
        {"7k/8/8/8/8/2b5/8/3NK3 w - - 0 1", "d1", WHITE, 0},
        {"4K3/8/8/8/8/8/8/Q2nk3 b - - 0 1", "d1", BLACK, -1},
        {"7k/8/8/8/8/2r5/3N4/4K3 w - - 0 1", "d2", WHITE, 0},     // rook on a diagonal
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        EXPECT_EQ(pin_step(*s, sq(c.square), c.side), c.step) << c.fen;
    }
}

TEST(ExposesOwnKing, Cases) {
    struct Case {
        const char* fen;
        const char* move;
        bool exposes;
    };
    const Case cases[] = {
        // A pinned rook moves along the pin line or takes the pinner; off the line it exposes.
        {"4r2k/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4e6", false},
        {"4r2k/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4e8", false},
        {"4r2k/8/8/8/4R3/8/8/4K3 w - - 0 1", "e4a4", true},
        // The king stepping into an attack.
        {"4r2k/8/8/8/8/8/8/3K4 w - - 0 1", "d1e1", true},
        {"4r2k/8/8/8/8/8/8/3K4 w - - 0 1", "d1c2", false},
        // En passant: both pawns leave the king's rank.
        {"8/8/8/K2pP2r/8/8/8/7k w - d6 0 1", "e5d6", true},
        // En passant: the captured pawn shielded the king on a diagonal.
        {"8/1K6/8/3pP3/8/5b2/8/7k w - d6 0 1", "e5d6", true},
        {"8/1K6/8/3pP3/4p3/5b2/8/7k w - d6 0 1", "e5d6", false},
        // Castling is never reported (its squares were tested when it was generated).
        {"4k3/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", false},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        const Move m = find_move(*s, c.move);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
        EXPECT_EQ(exposes_own_king(*s, m), c.exposes) << c.fen << " " << c.move;
        EXPECT_EQ(!is_legal(*s, m), c.exposes) << c.fen << " " << c.move;
    }
}
