// The board records, the static tables, FEN reading, rebuild_state and copy_position.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search/search.h"
#include "support/test_support.h"

namespace {

// Squares are numbered 16 to a rank, so e4 is 3 * 16 + 4 = 52. The name is not checked: it must be
// a lower-case file letter followed by a rank digit.
int sq(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

// The key computed straight from its definition, independently of rebuild_state.
uint64_t key_by_definition(const SearchState& s) {
    // The castling term goes in even when no rights are left, because castling_key[0] is itself a
    // nonzero value.
    uint64_t key = castling_key[s.castling];
    for (int r = 0; r < 8; ++r) {
        for (int f = 0; f < 8; ++f) {
            const int code = s.board[r * 16 + f];
            // The board has 16 entries to a rank but the key table has 8, so e4 is board[52] and
            // piece_key[code][28].
            if (code != EMPTY) key ^= piece_key[code][r * 8 + f];
        }
    }
    // Zero can stand for no en-passant square because index 0 is a1, which no pawn can pass over.
    // Only the file counts: e6 is 84, and 84 & 7 is 4.
    if (s.ep_square) key ^= ep_key[s.ep_square & 7];
    return key;
}

// Keeps the order of the linked list, so tests that compare whole vectors check the order of the
// men as well as their squares.
std::vector<int> list_squares(const SearchState& s, int code) {
    std::vector<int> out;
    for (const PieceNode* p = s.piece_list[code]; p; p = p->next) out.push_back(p->square);
    return out;
}

}  // namespace

// The other key tests take their expected values from these same tables, so they would still pass
// if the tables changed. Only these literals pin the contents down.
TEST(HashKeys, FixedValuesAreInTheTable) {
    EXPECT_EQ(piece_key[0][0], 0x888450823e5c9d6dULL);
    EXPECT_EQ(piece_key[1][3], 0xd6dd2743baefe660ULL);
    EXPECT_EQ(piece_key[6][2], 0x964be082a192c2ebULL);
    EXPECT_EQ(ep_key[7], 0x328272d766106861ULL);
    EXPECT_EQ(castling_key[0], 0x1acfc1c33a776c55ULL);
    EXPECT_EQ(castling_key[15], 0x3036c8524b6c27c2ULL);
}

TEST(HashKeys, KeyFromFenMatchesTheDefinition) {
    const char* fens[] = {
        start_fen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "4k3/8/8/8/8/8/8/4K3 b - - 5 40",
    };
    for (const char* fen : fens) {
        auto s = make_state(fen);
        EXPECT_EQ(s->key, key_by_definition(*s)) << fen;
        // The pawn key starts from zero with no castling or en-passant term, so the last position,
        // which has no pawns, must give exactly 0.
        uint64_t pawns = 0;
        for (int code : {WP, BP}) {
            for (int q : list_squares(*s, code)) pawns ^= piece_key[code][sq64(q)];
        }
        EXPECT_EQ(s->pawn_key, pawns) << fen;
        EXPECT_TRUE(board_is_ok(*s)) << fen;
    }
}

TEST(HashKeys, SideToMoveIsNotInTheKeyButCastlingZeroIs) {
    auto white = make_state("4k3/8/8/8/8/8/8/4K2R w - - 0 1");
    auto black = make_state("4k3/8/8/8/8/8/8/4K2R b - - 0 1");
    // Two positions that differ only in the side to move share a key, so code that must tell them
    // apart has to take the side into account separately.
    EXPECT_EQ(white->key, black->key);
    auto with_right = make_state("4k3/8/8/8/8/8/8/4K2R w K - 0 1");
    // Swaps one castling term for the other: XOR with castling_key[0] takes out the no-rights
    // term, and the second XOR puts in the term for the single right.
    EXPECT_EQ(white->key ^ castling_key[0] ^ castling_key[CASTLE_WK], with_right->key);
    EXPECT_NE(castling_key[0], 0u);
}

// The step is the unit move along a shared line, or 0 if there is none: 119 is seven times 17, so
// its step is 17. In these cases kinds adds 1 for neighbours, 2 for any line, 4 for straight, 8
// for diagonal, 16 for a knight's jump, and 32 or 64 for a diagonal step up or down. So 17 gives 1
// + 2 + 8 + 32 = 43.
TEST(DeltaInfo, Entries) {
    init_engine_tables();
    struct Case { int d, step, kinds; };
    const Case cases[] = {
        {0, 0, 0},     {17, 17, 43}, {-17, -17, 75}, {15, 15, 43}, {33, 0, 16},
        {7, 1, 6},     {8, 0, 0},    {16, 16, 7},    {1, 1, 7},    {32, 16, 6},
        {119, 17, 10}, {-112, -16, 6}, {14, 0, 16},  {-31, 0, 16}, {34, 17, 10},
    };
    for (const Case& c : cases) {
        // The index is signed, so the table has to accept negative differences such as -112.
        EXPECT_EQ(delta_info[c.d].step, c.step) << c.d;
        EXPECT_EQ(delta_info[c.d].kinds, c.kinds) << c.d;
    }
    // Only differences between on-board squares are ever set.
    for (int d = -128; d <= 128; ++d) {
        // Looks for any pair of squares that lie d apart. Files differ by at most 7, so 7 is the
        // largest difference within a rank and 16 - 7 = 9 the smallest to the rank above; 8 is
        // therefore never reached.
        bool reachable = false;
        for (int a = 0; a < 128 && !reachable; ++a) {
            if (on_board(a) && on_board(a + d) && a + d >= 0 && a + d < 128) reachable = true;
        }
        if (!reachable) {
            EXPECT_EQ(delta_info[d].kinds, 0) << d;
        }
    }
}

TEST(RebuildState, InitialPosition) {
    auto s = make_state();
    // Each list runs from the highest square down, here from h2 (23) to a2 (16). The comparison
    // fails if the men are right but their order is not.
    EXPECT_EQ(list_squares(*s, WP),
              (std::vector<int>{sq("h2"), sq("g2"), sq("f2"), sq("e2"), sq("d2"), sq("c2"),
                                sq("b2"), sq("a2")}));
    EXPECT_EQ(list_squares(*s, WN), (std::vector<int>{sq("g1"), sq("b1")}));
    EXPECT_EQ(list_squares(*s, BR), (std::vector<int>{sq("h8"), sq("a8")}));
    EXPECT_EQ(s->men_total, 32);
    // Pawns are left out of this sum and counted in pawn_count: 9 for the queen, 2 * 5 for rooks
    // and 4 * 3 for minor pieces make 31.
    EXPECT_EQ(s->piece_material[WHITE], 31);
    EXPECT_EQ(s->piece_material[BLACK], 31);
    EXPECT_EQ(s->pawn_count[WHITE], 8);
    EXPECT_EQ(s->psq_sum[WHITE], s->psq_sum[BLACK]);
    // think_state is not part of s, yet setting up a position writes to it. Check it before
    // another state is made, or the values will belong to that later position.
    EXPECT_EQ(think_state.root_score, 0);
    EXPECT_EQ(think_state.previous_root_score, 0);
    EXPECT_EQ(think_state.new_position, 1);
    EXPECT_EQ(king_square(*s, WHITE), sq("e1"));
    EXPECT_EQ(king_square(*s, BLACK), sq("e8"));
}

TEST(RebuildState, SeedsTheMaterialBalance) {
    auto s = make_state("4k3/8/8/8/8/8/PP6/RQ2K3 b - - 0 1");
    // Rook and queen give 5 + 9 = 14 and the two pawns 2, so the score is 1600. It is positive
    // although Black is to move, so it is not taken from the mover's side.
    EXPECT_EQ(think_state.root_score, 100 * (14 + 2));
    EXPECT_EQ(think_state.last_book_ply, s->history_len);
}

TEST(Fen, Fields) {
    struct Case {
        const char* fen;
        int side, castling, ep, halfmove, history_len;
    };
    // history_len counts half-moves from the start of the game: 2 * (move number - 1), plus 1 if
    // Black is to move, so White's move 30 gives 58. A missing or zero move number counts as 1.
    // The castling letters may come in any order, and "Kq" gives 1 + 8 = 9.
    const Case cases[] = {
        {start_fen, WHITE, 15, 0, 0, 0},
        {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", BLACK, 15, 0x24, 0, 1},
        {"4k3/8/8/8/8/8/8/4K3 w - - 12 30", WHITE, 0, 0, 12, 58},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", WHITE, 15, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", BLACK, 15, 0, 0, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 7", WHITE, 0, 0, 7, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w qkQK - 0 1", WHITE, 15, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KkQq - 0 1", WHITE, 15, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kq - 0 1", WHITE, 9, 0, 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R B - - 0 1", BLACK, 0, 0, 0, 1},
        {"r3k2r/8/8/8/8/8/8/R3K2R w - - 3 0", WHITE, 0, 0, 3, 0},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        EXPECT_EQ(s->side, c.side) << c.fen;
        EXPECT_EQ(s->other_side, 1 - c.side) << c.fen;
        EXPECT_EQ(s->castling, c.castling) << c.fen;
        EXPECT_EQ(s->ep_square, c.ep) << c.fen;
        EXPECT_EQ(s->halfmove_clock, c.halfmove) << c.fen;
        EXPECT_EQ(s->history_len, c.history_len) << c.fen;
        EXPECT_EQ(s->setup_len, c.history_len) << c.fen;
    }
}

TEST(Fen, ReadsThePlacement) {
    auto s = make_state("8/8/8/8/8/8/8/K6k w - - 0 1");
    for (int i = 0; i < 120; ++i) {
        if (!on_board(i)) continue;
        // FEN lists rank 8 first, so its last rank must land on the lowest indices: a1 is 0 and h1
        // is 7.
        const int expected = i == sq("a1") ? WK : i == sq("h1") ? BK : EMPTY;
        EXPECT_EQ(s->board[i], expected) << i;
    }
}

TEST(Fen, RefusesWhatTheEngineCannotPlay) {
    auto s = make_state();
    // Every refused string is tried on this one state, so the unchanged key shows that a failed
    // set_fen leaves the earlier position in place.
    const uint64_t key = s->key;
    const char* refused[] = {
        "8/8/8/8/8/8/8/8 w - - 0 1",                    // no kings
        "4k3/8/8/8/8/8/8/8 w - - 0 1",                  // no White king
        "4k3/8/8/8/8/8/8/3KK3 w - - 0 1",               // two White kings
        "4k3/8/8/8/8/8/8/3ZK3 w - - 0 1",               // off-board letter
        "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1",              // side not to move in check
        "rnbqkbnr/pppppppp/p7/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",   // nine black pawns
        "4k3/8/8/8/8/8/P7/QQQQQQQQ w - - 0 1",                      // a queen too many
        "4k3/8/8/8/8/8/PPPPPPPP/NNNBBB1K w - - 0 1",                // extra minors and eight pawns
        "",
        "garbage",
        // Malformed placement or side: refused, never read as some other position.
        "4k3/8/8/8/8/8/4K3 w - - 0 1",                  // seven ranks
        "4k3/8/8/8/8/4K3 w - - 0 1",                    // six ranks
        "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",              // nine ranks
        "4k3/8/8/8/8/8/8/4K3p b - - 0 1",               // nine squares in a rank
        "4k3/8/8/8/8/8/8/4K4 b - - 0 1",                // nine squares by a digit
        "4k3/8/8/8/8/8/8/4K2 w - - 0 1",                // seven squares in a rank
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",                // unknown side letter
        "4k3/8/8/8/8/8/8/4K3",                          // no side
        "4k3/8/8/8/8/8/8/x3K3 w - - 0 1",               // unknown piece letter
        "4k3/8/8/8/8/8/8/4K1x1 w - - 0 1",
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",               // pawns on the first or last rank
        "4k3/8/8/8/8/8/8/4K2p w - - 0 1",
        "4k1p1/8/8/8/8/8/8/4K3 b - - 0 1",
        "4k3/8/8/8/8/8/8/P3K3 b - - 0 1",
    };
    for (const char* fen : refused) {
        EXPECT_FALSE(set_fen(*s, fen)) << fen;
        EXPECT_EQ(s->key, key) << fen;
        EXPECT_TRUE(board_is_ok(*s)) << fen;
    }
    // Promotions can give a side nine queens, or ten rooks.
    EXPECT_TRUE(set_fen(*s, "QQQQQQQQ/8/8/8/8/8/8/Q3K2k b - - 0 1"));
    // Two original rooks and eight promoted pawns make ten, which is possible only because White
    // has no pawn left on the board.
    EXPECT_TRUE(set_fen(*s, "RRRRRRRR/8/8/8/8/8/RR6/4K2k b - - 0 1"));
}

TEST(Fen, AnyMoveNumberIsTaken) {
    // The game record is a ring: a late move number needs no more room than an early one.
    // Beyond a million the number is taken as a million.
    auto s = make_state();
    // Move 465 with Black to move gives 2 * 464 + 1 = 929. The last number does not fit in 32
    // bits, so it must be capped without overflowing first.
    const struct {
        const char* fen;
        int history_len;
    } cases[] = {
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 465", 929},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 466", 930},
        {"4k3/8/8/8/8/8/8/4K3 b - - 0 100000", 199999},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 99999999999999", 2 * (MAX_FULLMOVE - 1)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(set_fen(*s, c.fen)) << c.fen;
        EXPECT_EQ(s->history_len, c.history_len) << c.fen;
        EXPECT_EQ(s->setup_len, c.history_len) << c.fen;
    }
}

TEST(Fen, DropsRightsAndEnPassantThatCannotBeUsed) {
    // Castling rights need king and rook at home; an en-passant square needs the pawn that
    // has just made the double step.
    auto s = make_state("4k3/8/8/8/8/8/8/3K3R w KQkq e6 0 1");
    // White's king is on d1 and Black has no rooks, so all four rights go. The e6 square goes too,
    // because there is no black pawn on e5.
    EXPECT_EQ(s->castling, 0);
    EXPECT_EQ(s->ep_square, 0);
    auto t = make_state("4k3/8/8/4pP2/8/8/8/R3K3 w KQ e6 0 1");
    // The king on e1 and rook on a1 keep the queen-side right, while the empty h1 loses the other
    // one.
    EXPECT_EQ(t->castling, CASTLE_WQ);
    EXPECT_EQ(t->ep_square, sq("e6"));
}

TEST(Fen, SetupInCheckIsDescribed) {
    auto s = make_state("4k3/8/8/8/8/8/8/r3K3 w - - 0 1");
    EXPECT_TRUE(in_check(*s));
    EXPECT_EQ(last_record(*s).check_state, 1);
    // No move has been played, but the setup still leaves a record whose move ends on the checking
    // man's square, as if that man had just arrived there.
    EXPECT_EQ(move_to(last_record(*s).move), sq("a1"));
    auto d = make_state("4k3/8/8/8/8/3n4/8/r3K3 w - - 0 1");
    // The rook on a1 and the knight on d3 both attack e1, and this double check is stored as 3.
    EXPECT_EQ(last_record(*d).check_state, 3);
    auto q = make_state(start_fen);
    EXPECT_FALSE(in_check(*q));
    // Asking for a record from before the earliest one gives a null pointer, so callers have to
    // test the result.
    EXPECT_EQ(record_at(*q, -2), nullptr);
}

TEST(CopyPosition, Fidelity) {
    auto src = make_state("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 3 20");
    // Give the source frames something to copy.
    for (int p = 0; p < MAX_PLY; ++p) {
        // Each ply gets its own values, so a frame copied to the wrong ply shows up. The killers
        // are plain numbers that are only compared, never played.
        src->frames[p].killer1 = Move(p + 1);
        src->frames[p].killer2 = Move(p + 100);
        src->frames[p].alpha = -p;
        src->frames[p].depth = 8 * p;
        src->frames[p].move_count = 3 * p;
        src->frames[p].pv_length = 7;
    }
    src->search_ply = 2;
    // frame points into the state's own array and has to agree with search_ply, so the two are set
    // together.
    src->frame = &src->frames[2];
    auto dst = make_state("4k3/8/8/8/8/8/8/4K3 b - - 0 90");
    // 99 differs from the 7 in the source frames, so finding it afterwards proves that pv_length
    // was not copied.
    for (int p = 0; p < MAX_PLY; ++p) dst->frames[p].pv_length = 99;
    copy_position(*dst, *src);

    EXPECT_TRUE(board_is_ok(*dst));
    for (int i = 0; i < 128; ++i) EXPECT_EQ(dst->board[i], src->board[i]) << i;
    for (int code = 0; code < 14; ++code) {
        EXPECT_EQ(list_squares(*dst, code), list_squares(*src, code)) << code;
        // The list nodes must lie in the destination's own storage. Pointers copied as they stand
        // would still lead into the source and change or dangle with it.
        for (const PieceNode* p = dst->piece_list[code]; p; p = p->next) {
            EXPECT_GE(p, &dst->nodes_storage[0]);
            EXPECT_LT(p, &dst->nodes_storage[0] + 128);
        }
    }
    EXPECT_EQ(dst->side, src->side);
    EXPECT_EQ(dst->castling, src->castling);
    EXPECT_EQ(dst->halfmove_clock, 3);
    EXPECT_EQ(dst->history_len, src->history_len);
    EXPECT_EQ(dst->setup_len, src->setup_len);
    EXPECT_EQ(dst->key, src->key);
    EXPECT_EQ(dst->pawn_key, src->pawn_key);
    EXPECT_EQ(dst->search_ply, 2);
    // The frame pointer likewise has to be moved over to the destination's array, at the same ply.
    EXPECT_EQ(dst->frame, &dst->frames[2]);
    for (int p = 0; p < MAX_PLY; ++p) {
        // Killers are copied for every ply, including those beyond search_ply, unlike the depth
        // checked below.
        EXPECT_EQ(dst->frames[p].killer1, Move(p + 1));
        EXPECT_EQ(dst->frames[p].killer2, Move(p + 100));
        // Frame fields are copied up to the current ply only, and never the move lists or pv.
        EXPECT_EQ(dst->frames[p].depth, p <= 2 ? 8 * p : 0) << p;
        EXPECT_EQ(dst->frames[p].pv_length, 99) << p;
    }
    EXPECT_EQ(dst->frames[1].move_count, 3);
}

TEST(SearchState, OffBoardRing) {
    auto s = make_state();
    // Entries below index 0 must exist and hold OFFBOARD, so that a step off the low edge reads a
    // marker and not unrelated memory.
    for (int i = -BOARD_PAD; i < 0; ++i) EXPECT_EQ(s->board[i], OFFBOARD);
    for (int i = 128; i < 128 + BOARD_PAD; ++i) EXPECT_EQ(s->board[i], OFFBOARD);
    for (int i = 0; i < 128; ++i) {
        if (!on_board(i)) {
            EXPECT_EQ(s->board[i], OFFBOARD) << i;
        }
    }
    // Knight and pawn steps from any board square stay inside the ring.
    for (int a = 0; a < 120; ++a) {
        if (!on_board(a)) continue;
        // The longest step is 33. From a1 it reaches -33, so BOARD_PAD must be at least 33; from
        // h8 it reaches 119 + 33 = 152, which needs only 25 entries above 127.
        for (int d : {33, 31, 18, 14, -14, -18, -31, -33, 17, 15, -15, -17, 32, -32}) {
            EXPECT_GE(a + d, -BOARD_PAD);
            EXPECT_LT(a + d, 128 + BOARD_PAD);
        }
    }
}
