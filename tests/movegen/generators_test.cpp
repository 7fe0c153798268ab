// Generation order of every generator on hand-built positions, and the validity test of
// stored move words.
#include <gtest/gtest.h>

#include "support/rules.h"

using namespace rules_test;

namespace {

using Texts = std::vector<std::string>;

Texts run(const char* fen, void (*gen)(SearchState&)) {
    auto s = make_state(fen);
    return texts(generate(*s, gen));
}

}  // namespace

TEST(Captures, Order) {
    struct Case {
        const char* fen;
        Texts moves;
    };
    const Case cases[] = {
        // Both diagonals promote four ways (+17 first), then the queen promotion by push.
        {"r1n1k3/1P6/8/8/8/8/8/4K3 w - - 0 1",
         {"b7xc8=Q", "b7xc8=N", "b7xc8=R", "b7xc8=B", "b7xa8=Q", "b7xa8=N", "b7xa8=R",
          "b7xa8=B", "b7-b8=Q"}},
        // En passant by two pawns: ep - 17 first for White, ep + 17 first for Black.
        {"4k3/8/8/2PpP3/8/8/8/4K3 w - d6 0 1", {"c5xd6", "e5xd6"}},
        {"4k3/8/8/8/2pPp3/8/8/4K3 b - d3 0 1", {"e4xd3", "c4xd3"}},
        // Edge pawns see the off-board ring and list nothing there.
        // (The pawn list runs from the highest square down.)
        {"4k3/8/8/1p4p1/P6P/8/8/4K3 w - - 0 1", {"h4xg5", "a4xb5"}},
        // A knight in the corner: +18 before +33.
        {"4k3/8/8/8/8/1p6/2p5/N3K3 w - - 0 1", {"Na1xc2", "Na1xb3"}},
        // Pieces in the order pawns, knights, bishops, rooks, queens, king; rays +17, -17,
        // +15, -15, +16, -16, +1, -1.
        {"4k3/8/2p1p3/3Q4/2p1p3/8/8/4K3 w - - 0 1",
         {"Qd5xe6", "Qd5xc4", "Qd5xc6", "Qd5xe4"}},
        {"4k3/8/8/3p4/8/3Rp3/8/4K3 w - - 0 1", {"Rd3xd5", "Rd3xe3"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.fen, generate_captures), c.moves) << c.fen;
}

TEST(Captures, UnderPromotionsByPushAreQuiet) {
    EXPECT_EQ(run("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", generate_captures), Texts{"b7-b8=Q"});
    EXPECT_EQ(run("4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", generate_quiets),
              (Texts{"Ke1-f2", "Ke1-d2", "Ke1-e2", "Ke1-f1", "Ke1-d1", "b7-b8=N", "b7-b8=R",
                     "b7-b8=B"}));
    // Blocked: the pawn has nothing in either list.
    EXPECT_EQ(run("1n2k3/1P6/8/8/8/8/8/7K w - - 0 1", generate_captures), Texts{});
    EXPECT_EQ(run("1n2k3/1P6/8/8/8/8/8/7K w - - 0 1", generate_quiets),
              (Texts{"Kh1-g2", "Kh1-h2", "Kh1-g1"}));
}

TEST(Quiets, InitialPositionOrder) {
    EXPECT_EQ(run(start_fen, generate_quiets),
              (Texts{"Ng1-h3", "Ng1-f3", "Nb1-c3", "Nb1-a3", "h2-h3", "h2-h4", "g2-g3", "g2-g4",
                     "f2-f3", "f2-f4", "e2-e3", "e2-e4", "d2-d3", "d2-d4", "c2-c3", "c2-c4",
                     "b2-b3", "b2-b4", "a2-a3", "a2-a4"}));
    // The full list is the captures (none here) and then the same quiet moves.
    EXPECT_EQ(run(start_fen, generate_all), run(start_fen, generate_quiets));
}

TEST(Quiets, Castling) {
    struct Case {
        const char* fen;
        Texts castles;
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"Ke1-g1", "Ke1-c1"}},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", {"Ke8-g8", "Ke8-c8"}},
        // In check on the home square: none, though the squares between are safe.
        {"r3k2r/8/8/8/8/8/8/R3K1qR w KQkq - 0 1", {}},
        {"4k3/8/8/8/8/8/4r3/R3K2R w KQ - 0 1", {}},
        // b1 attacked but empty: long castling stands; d1 attacked: it does not.
        {"4k3/8/8/8/8/8/8/Rn2K2R w KQ - 0 1", {"Ke1-g1"}},
        {"4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"Ke1-g1", "Ke1-c1"}},
        {"1r2k3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"Ke1-g1", "Ke1-c1"}},
        {"3rk3/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"Ke1-g1"}},
        {"4k3/8/8/8/8/8/8/RN2K2R w KQ - 0 1", {"Ke1-g1"}},
        // A square the king crosses is attacked, or the right is missing.
        {"5rk1/8/8/8/8/8/8/R3K2R w KQ - 0 1", {"Ke1-c1"}},
        {"4k3/8/8/8/8/8/8/R3K2R w Q - 0 1", {"Ke1-c1"}},
    };
    for (const Case& c : cases) {
        Texts castles;
        auto s = make_state(c.fen);
        for (Move m : generate(*s, generate_quiets)) {
            if (move_is_castle(m)) castles.push_back(text(m));
        }
        EXPECT_EQ(castles, c.castles) << c.fen;
    }
}

TEST(Evasions, Order) {
    struct Case {
        const char* fen;
        Texts moves;
    };
    const Case cases[] = {
        // Rook check along the rank: the king may not step away along it, but takes the
        // adjacent undefended rook.
        {"4k3/8/8/8/8/8/8/3rK3 w - - 0 1", {"Ke1-f2", "Ke1-e2", "Ke1xd1"}},
        {"4k3/8/8/8/8/8/8/r3K3 w - - 0 1", {"Ke1-f2", "Ke1-d2", "Ke1-e2"}},
        // Blocks nearest the king first, per man; pawns first, the double step included.
        {"4k3/8/8/b7/8/8/1PP5/1N2K3 w - - 0 1",
         {"Ke1-f2", "Ke1-e2", "Ke1-f1", "Ke1-d1", "c2-c3", "b2-b4", "Nb1-d2", "Nb1-c3"}},
        {"4k3/8/8/1R6/8/4N3/8/r3K3 w - - 0 1",
         {"Ke1-f2", "Ke1-d2", "Ke1-e2", "Ne3-d1", "Rb5-b1"}},
        // A knight's check allows no interposition; a pinned knight is never listed.
        {"4k3/8/8/8/8/3n4/8/R3K3 w - - 0 1", {"Ke1-d2", "Ke1-e2", "Ke1-f1", "Ke1-d1"}},
        {"4k3/4r3/8/8/1b6/8/3N4/4K3 w - - 0 1", {"Ke1-f2", "Ke1-f1", "Ke1-d1"}},
        // Double check (set up): king moves only.
        {"4k3/8/8/8/1b6/8/8/R3K1r1 w Q - 0 1", {"Ke1-f2", "Ke1-e2"}},
        // A double-stepped pawn that checks is taken en passant, or by the king.
        {"8/8/8/5k2/3pP3/8/8/4K3 b - e3 0 1",
         {"Kf5-g6", "Kf5xe4", "Kf5-e6", "Kf5-g4", "Kf5-f6", "Kf5-f4", "Kf5-g5", "Kf5-e5",
          "d4xe3"}},
        // Capture of the checker on the last rank promotes four ways.
        {"2r1k3/1P6/8/8/8/8/8/2K5 w - - 0 1",
         {"Kc1-d2", "Kc1-b2", "Kc1-d1", "Kc1-b1", "b7xc8=Q", "b7xc8=N", "b7xc8=R",
          "b7xc8=B"}},
        // An interposing push onto the last rank likewise.
        {"r3K3/2P5/8/8/8/8/8/4k3 w - - 0 1",
         {"Ke8-d7", "Ke8-f7", "Ke8-e7", "c7-c8=Q", "c7-c8=N", "c7-c8=R", "c7-c8=B"}},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        ASSERT_TRUE(in_check(*s)) << c.fen;
        EXPECT_EQ(texts(generate(*s, generate_evasions)), c.moves) << c.fen;
    }
}

TEST(QuietChecks, Order) {
    struct Case {
        const char* fen;
        Texts moves;
    };
    const Case cases[] = {
        {"8/8/8/4k3/8/3P4/8/K7 w - - 0 1", {"d3-d4"}},
        {"8/8/8/4k3/8/8/3P4/K7 w - - 0 1", {"d2-d4"}},
        // Black: k + 15 before k + 17, and the double step.
        {"4k3/8/8/3p1p2/8/4K3/8/8 b - - 0 1", {"d5-d4", "f5-f4"}},
        {"7k/5p2/8/8/4K3/8/8/8 b - - 0 1", {"f7-f5"}},
        // A discovering knight lists every move to an empty square.
        {"8/8/8/8/8/7K/8/R1N4k w - - 0 1", {"Nc1-e2", "Nc1-d3", "Nc1-a2", "Nc1-b3"}},
        // A pawn on the king's file uncovers nothing by its push.
        {"4R3/8/8/4P3/4k3/8/8/K7 w - - 0 1", {}},
        // Bishop lines only: h4 is on the king's file.
        {"8/8/7k/8/8/8/8/K3B3 w - - 0 1", {"Be1-d2"}},
        // The discovering king leaves the line, never along it.
        {"8/8/8/8/8/8/8/R1K4k w - - 0 1", {"Kc1-d2", "Kc1-b2", "Kc1-c2"}},
        // A discovering pawn on a diagonal: the single push and the double step.
        {"8/8/8/6k1/8/8/3P4/2B1K3 w - - 0 1", {"d2-d3", "d2-d4"}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.fen, generate_quiet_checks), c.moves) << c.fen;
}

TEST(IsValidMove, StoredWords) {
    auto s = make_state("r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq d6 0 1");
    EXPECT_FALSE(is_valid_move(*s, MOVE_NONE));
    const Move ep = find_move(*s, "e5d6");
    const Move short_castle = find_move(*s, "e1g1");
    const Move long_castle = find_move(*s, "e1c1");
    const Move rook_lift = find_move(*s, "a1a7");
    const Move rook_capture = find_move(*s, "a1a8");
    for (Move m : {ep, short_castle, long_castle, rook_lift, rook_capture}) {
        ASSERT_NE(m, MOVE_NONE);
        EXPECT_TRUE(is_valid_move(*s, m)) << text(m);
    }
    // The side to move matters.
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/3pP3/8/8/8/R3K2R b KQkq - 0 1"), rook_lift));
    // En passant only while the square is the en-passant square.
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/3pP3/8/8/8/R3K2R w KQkq - 0 1"), ep));
    // Castling: right lost, square between occupied, home or crossed square attacked.
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/8/8/8/8/R3K2R w Qkq - 0 1"), short_castle));
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/8/8/8/8/R3KN1R w KQkq - 0 1"), short_castle));
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1"), long_castle));
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/8/8/8/4r3/R3K2R w KQkq - 0 1"), long_castle));
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/8/8/8/3r4/R3K2R w KQkq - 0 1"), long_castle));
    EXPECT_TRUE(is_valid_move(*make_state("r3k2r/8/8/8/8/8/1r6/R3K2R w KQkq - 0 1"), long_castle));
    // A man between, a changed capture.
    EXPECT_FALSE(is_valid_move(*make_state("r3k2r/8/8/8/8/P7/8/R3K2R w KQkq - 0 1"), rook_lift));
    EXPECT_FALSE(is_valid_move(*make_state("n3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"), rook_capture));
    // Garbage words.
    EXPECT_FALSE(is_valid_move(*s, 0xFFFFFFFFu));
    EXPECT_FALSE(is_valid_move(*s, make_move_word(sq("a1"), sq("a1"), WR, 0, 0)));
    EXPECT_FALSE(is_valid_move(*s, make_move_word(sq("a1"), 0x88, WR, 0, 0)));
    EXPECT_FALSE(is_valid_move(*s, make_move_word(sq("a1"), sq("b2"), WR, 0, 0)));
}
