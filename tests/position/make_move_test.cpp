// Making and unmaking moves: incremental fields, list places, castling rights, en passant,
// and the check description stored in the undo record.
#include <gtest/gtest.h>

#include "support/rules.h"

using namespace rules_test;

namespace {

std::vector<int> list_squares(const SearchState& s, int code) {
    std::vector<int> out;
    for (const PieceNode* p = s.piece_list[code]; p; p = p->next) out.push_back(p->square);
    return out;
}

// Plays coordinate moves (each must exist in the full list).
void play(SearchState& s, std::initializer_list<const char*> moves) {
    for (const char* m : moves) {
        const Move move = find_move(s, m);
        ASSERT_NE(move, MOVE_NONE) << m;
        make_move(s, move);
    }
}

}  // namespace

TEST(MakeMove, DoubleStepSetsEnPassantKeyUntilTheNextMove) {
    auto s = make_state();
    const uint64_t before = s->key;
    play(*s, {"a2a4"});
    EXPECT_EQ(s->ep_square, sq("a3"));
    // No Black pawn can take, the square is still part of the key.
    uint64_t expected = before ^ piece_key[WP][sq64(sq("a2"))] ^ piece_key[WP][sq64(sq("a4"))] ^
                        ep_key[0];
    EXPECT_EQ(s->key, expected);
    EXPECT_TRUE(board_is_ok(*s));

    make_null_move(*s);
    EXPECT_EQ(s->ep_square, 0);
    EXPECT_EQ(s->key, expected ^ ep_key[0]);
    unmake_null_move(*s);
    EXPECT_EQ(s->key, expected);
    EXPECT_EQ(s->ep_square, sq("a3"));

    play(*s, {"g8f6"});
    EXPECT_EQ(s->ep_square, 0);
    EXPECT_TRUE(board_is_ok(*s));
}

TEST(MakeMove, EnPassantRemovesThePawnBehindAndUnmakeRestoresIt) {
    auto s = make_state("4k3/8/8/3pP3/8/8/8/4K3 w - d6 7 30");
    const Snapshot before(*s);
    const Move ep = find_move(*s, "e5d6");
    ASSERT_TRUE(move_is_ep(ep));
    EXPECT_EQ(move_captured(ep), BP);
    make_move(*s, ep);
    EXPECT_EQ(s->board[sq("d5")], EMPTY);
    EXPECT_EQ(s->board[sq("d6")], WP);
    EXPECT_EQ(s->halfmove_clock, 0);
    EXPECT_EQ(s->pawn_count[BLACK], 0);
    EXPECT_TRUE(board_is_ok(*s));
    unmake_move(*s);
    EXPECT_TRUE(Snapshot(*s) == before);
    EXPECT_EQ(s->halfmove_clock, 7);
}

TEST(MakeMove, MovingManKeepsItsListPlace) {
    auto s = make_state();
    EXPECT_EQ(list_squares(*s, WN), (std::vector<int>{sq("g1"), sq("b1")}));
    const PieceNode* g1_node = s->node_of[sq("g1")];
    play(*s, {"e2e4", "e7e5", "g1f3"});
    EXPECT_EQ(list_squares(*s, WN), (std::vector<int>{sq("f3"), sq("b1")}));
    EXPECT_EQ(s->piece_list[WN], g1_node);
    unmake_move(*s);
    EXPECT_EQ(list_squares(*s, WN), (std::vector<int>{sq("g1"), sq("b1")}));
    EXPECT_EQ(s->node_of[sq("g1")], g1_node);
}

TEST(MakeMove, CastlingRightsFollowTheSquareEvents) {
    struct Case {
        const char* fen;
        const char* move;
        int rights_after;
    };
    const Case cases[] = {
        // A capture on h8 clears k, whatever captures there.
        {"r3k2r/6P1/8/8/8/8/8/R3K2R w KQkq - 0 1", "g7h8n", 1 | 2 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "h1h8", 2 | 8},
        // The king leaving e1 clears both White rights; castling is a king move.
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1f1", 4 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", 4 | 8},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "e8c8", 1 | 2},
        // A rook leaving its corner clears its own right only.
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "a8a7", 1 | 2 | 4},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "a1a8", 1 | 4},
        // A move to e1 clears nothing.
        {"r3k2r/8/8/8/8/8/8/R2K3R w kq - 0 1", "d1e1", 4 | 8},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        const Snapshot before(*s);
        const Move m = find_move(*s, c.move);
        ASSERT_NE(m, MOVE_NONE) << c.move;
        make_move(*s, m);
        EXPECT_EQ(s->castling, c.rights_after) << c.fen << " " << c.move;
        EXPECT_TRUE(board_is_ok(*s)) << c.fen << " " << c.move;
        unmake_move(*s);
        EXPECT_TRUE(Snapshot(*s) == before) << c.fen << " " << c.move;
    }
}

TEST(MakeMove, CastlingMovesTheRook) {
    auto s = make_state("r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
    const Move m = find_move(*s, "e1c1");
    ASSERT_TRUE(move_is_castle(m));
    make_move(*s, m);
    EXPECT_EQ(s->board[sq("c1")], WK);
    EXPECT_EQ(s->board[sq("d1")], WR);
    EXPECT_EQ(s->board[sq("a1")], EMPTY);
    EXPECT_EQ(s->board[sq("e1")], EMPTY);
    EXPECT_TRUE(board_is_ok(*s));
}

TEST(MakeMove, CapturingPromotionListPlaces) {
    auto s = make_state("r3k2r/1P6/8/8/8/8/P6P/4K3 w kq - 0 1");
    EXPECT_EQ(list_squares(*s, WP), (std::vector<int>{sq("b7"), sq("h2"), sq("a2")}));
    EXPECT_EQ(list_squares(*s, BR), (std::vector<int>{sq("h8"), sq("a8")}));
    auto q = make_state("r3k2r/1P6/8/8/8/8/P6P/4K3 w kq - 0 1");
    const Snapshot before(*s);
    play(*s, {"b7a8q"});
    EXPECT_EQ(s->castling, 4);
    EXPECT_EQ(list_squares(*s, WQ), (std::vector<int>{sq("a8")}));
    EXPECT_EQ(list_squares(*s, WP), (std::vector<int>{sq("h2"), sq("a2")}));
    EXPECT_EQ(list_squares(*s, BR), (std::vector<int>{sq("h8")}));
    EXPECT_EQ(s->piece_material[WHITE], 9);
    EXPECT_EQ(s->pawn_count[WHITE], 2);
    EXPECT_TRUE(board_is_ok(*s));
    unmake_move(*s);
    EXPECT_TRUE(Snapshot(*s) == before);
    EXPECT_EQ(list_squares(*s, WP), (std::vector<int>{sq("b7"), sq("h2"), sq("a2")}));
    EXPECT_EQ(list_squares(*s, BR), (std::vector<int>{sq("h8"), sq("a8")}));
}

TEST(MakeMove, PromotionEntersItsListAtTheHead) {
    auto s = make_state("4k3/1P6/8/8/8/8/8/Q3K3 w - - 0 1");
    play(*s, {"b7b8q"});
    EXPECT_EQ(list_squares(*s, WQ), (std::vector<int>{sq("b8"), sq("a1")}));
}

TEST(MakeMove, CheckState) {
    struct Case {
        const char* fen;
        const char* move;
        int check_state;
        const char* discoverer;   // nullptr: 0
    };
    const Case cases[] = {
        // Promotions on the king's file open the line through the vacated square.
        {"K7/4P3/8/8/8/8/8/4k3 w - - 0 1", "e7e8q", 1, nullptr},
        {"K7/4P3/8/8/8/8/8/4k3 w - - 0 1", "e7e8r", 1, nullptr},
        {"K7/4P3/8/8/8/8/8/4k3 w - - 0 1", "e7e8b", 0, nullptr},
        {"K7/4P3/3k4/8/8/8/8/8 w - - 0 1", "e7e8n", 1, nullptr},
        // The rook arriving from castling.
        {"5k2/8/8/8/8/8/8/4K2R w K - 0 1", "e1g1", 2, "f1"},
        {"8/8/8/8/8/8/8/2k1K2R w K - 0 1", "e1g1", 2, "f1"},
        {"8/8/8/8/8/8/8/2k1K2R w K - 0 1", "h1g1", 0, nullptr},
        // En passant opening the rank of both pawns.
        {"8/8/8/k2pP2R/8/8/8/4K3 w - d6 0 1", "e5d6", 2, "h5"},
        // En passant removing the pawn that shielded the king on a diagonal.
        {"8/8/8/3pP3/8/1k6/8/4K2Q w - d6 0 1", "e5d6", 0, nullptr},
        {"6B1/8/8/3pP3/8/1k6/8/4K3 w - d6 0 1", "e5d6", 2, "g8"},
        // Discovered check by a knight leaving the rook's file, and a double check.
        {"4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", "e4c5", 2, "e1"},
        {"4k3/8/8/8/4N3/8/8/K3R3 w - - 0 1", "e4d6", 3, "e1"},
        // A rook on a blocked line: neither moving along it nor leaving it checks.
        {"4k3/4p3/8/8/4R3/8/8/K7 w - - 0 1", "e4e2", 0, nullptr},
        {"4k3/4p3/8/8/4R3/8/8/K7 w - - 0 1", "e4a4", 0, nullptr},
        {"4k3/4p3/8/8/4R3/8/8/K7 w - - 0 1", "e4e7", 1, nullptr},
        // Pawn checks and a quiet move that checks nothing.
        {"8/8/3k4/8/4P3/8/8/K7 w - - 0 1", "e4e5", 1, nullptr},
        {"8/8/3k4/8/4P3/8/8/K7 w - - 0 1", "a1b1", 0, nullptr},
        // Black side: both pawns leave the White king's rank.
        {"8/8/8/8/r2pP2K/8/8/k7 b - e3 0 1", "d4e3", 2, "a4"},
        // En passant opening two lines at once: the file through e5, the diagonal through d5.
        {"8/8/4k3/3pP3/8/8/B7/K3R3 w - d6 0 1", "e5d6", 4, "a2"},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        const Move m = find_move(*s, c.move);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.move;
        make_move(*s, m);
        const UndoRecord& r = record(*s, s->history_len - 1);
        EXPECT_EQ(r.check_state, c.check_state) << c.fen << " " << c.move;
        EXPECT_EQ(r.discoverer_square, c.discoverer ? sq(c.discoverer) : 0)
            << c.fen << " " << c.move;
        // The oracle: the number of men attacking the king now.
        const int k = king_square(*s, s->side);
        const size_t count = attackers(*s, s->other_side, k).size();
        EXPECT_EQ(count, size_t(c.check_state == 0 ? 0 : c.check_state <= 2 ? 1 : 2))
            << c.fen << " " << c.move;
    }
}

TEST(MakeMove, NullMoveRestores) {
    auto s = make_state("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 3 2");
    const Snapshot before(*s);
    make_null_move(*s);
    EXPECT_EQ(s->side, BLACK);
    EXPECT_EQ(s->ep_square, 0);
    EXPECT_EQ(s->halfmove_clock, 4);
    EXPECT_EQ(s->castling, 15);
    EXPECT_EQ(record(*s, s->history_len - 1).move, MOVE_NONE);
    EXPECT_EQ(record(*s, s->history_len - 1).check_state, 0);
    EXPECT_FALSE(in_check(*s));
    unmake_null_move(*s);
    EXPECT_TRUE(Snapshot(*s) == before);
}

TEST(MakeMove, KeyAfterPredictsTheKeyOfOrdinaryMoves) {
    // Exact for every move that leaves castling rights and the en-passant square alone and is
    // no promotion, castling or en-passant capture; those it may miss (it only feeds prefetches).
    int exact = 0;
    for_random_positions(2, 80, [&](SearchState& s) {
        for (Move m : legal_moves(s)) {
            const uint64_t predicted = key_after(s, m);
            const int castling = s.castling;
            make_move(s, m);
            const bool ordinary = !move_promotion(m) && !move_is_castle(m) &&
                                  !move_is_ep(m) && s.castling == castling && !s.ep_square;
            if (ordinary) {
                EXPECT_EQ(predicted, s.key);
                ++exact;
            }
            unmake_move(s);
        }
    });
    EXPECT_GT(exact, 10000);
}
