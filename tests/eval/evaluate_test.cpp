// Evaluation terms against values worked out by hand from the rules, one small position per
// group of terms, and the driver's hash, lazy shortcut and side-to-move bonus.
//
// Each expected number below was computed on paper from the hand-set weights that the fixture
// installs (reference_weights.cpp; the working is in the comment next to it), not taken from a
// run of the code.
#include <gtest/gtest.h>

#include <string>

#include "eval/eval_internal.h"
#include "frontend/frontend.h"
#include "reference_weights.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

// All scales at 100 so that every term counts at face value.
constexpr Personality FULL_SCALES = {100, 100, 100, 100, 100, 100, 100, 100, 150};

class EvalTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        for (int i = 0; i < 3; ++i) saved_[i] = personalities[i];
        for (auto& p : personalities) p = FULL_SCALES;
        ASSERT_NE(eval_table, nullptr);
        ASSERT_NE(pawn_table, nullptr);
        hash_clear_all();
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) personalities[i] = saved_[i];
    }
    static EvalBreakdown terms(const char* fen) {
        auto s = make_state(fen);
        EvalBreakdown b;
        evaluate_breakdown(*s, b);
        return b;
    }
    // The same terms after the colour mirror (the Black side of the same pattern).
    static EvalBreakdown mirrored_terms(const char* fen) {
        auto s = make_state(fen);
        mirror_board(*s);
        EvalBreakdown b;
        evaluate_breakdown(*s, b);
        return b;
    }
    Personality saved_[3];
    ReferenceWeights reference_;
};

// ---------------------------------------------------------------------------------------------
// Material, imbalance, bishop pair, knight and rook pawn corrections
// ---------------------------------------------------------------------------------------------

struct MaterialCase {
    const char* fen;
    int material;
    const char* why;
};

TEST_F(EvalTest, MaterialScore) {
    // psq: pawn a2/a7 86, b2/b7 102; rook d-file 503; knight d4 330, d8 (Black) 305; queen
    // d1 970; bishop d3/e3/d6 325; knight d5 (Black) 330. h = 75.
    const MaterialCase cases[] = {
        {"3nk3/pp6/8/8/8/8/PP6/3RK3 w - -", 315,
         "rook for knight, D=2: 691+75-493, knight -1*(12-30)=+18, rook -8*(2-5)=+24"},
        {"4k3/pp6/8/8/3N4/8/PP6/4K3 w - -", 462, "extra piece D=3: 518+150-188-18"},
        {"4k3/pp6/8/8/8/8/PP6/3QK3 w - -", 1382, "D=9: 1158+300 (4h) +112 (queen, 3h/2) -188"},
        {"3rk3/pp6/8/8/3N4/3B4/PP6/4K3 w - -", 222, "two minors for a rook, m=2: 955-691-18-24"},
        {"4k3/pp6/8/3n4/8/3BB3/PP6/4K3 w - -", 548, "D=3 +150, pair vs knight +60: 1048-518+18"},
        {"4k3/pp6/3b4/8/8/3BB3/PP6/4K3 w - -", 525, "D=3 +150, pair vs bishop +50: 1038-513"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_FALSE(b.recognised);
        EXPECT_EQ(b.material, c.material) << c.why;
        EXPECT_EQ(mirrored_terms(c.fen).material, -c.material);
    }
}

TEST_F(EvalTest, ExchangeAndPairScalesScaleTheirBonuses) {
    // Rook for knight (D=2) earns h = exchange_scale * 75 / 100; the pair vs a knight earns
    // bishop_pair_scale * 60 / 100.
    for (auto& p : personalities) p.exchange_scale = 40;   // h = 30
    EXPECT_EQ(terms("3nk3/pp6/8/8/8/8/PP6/3RK3 w - -").material, 691 + 30 - 493 + 18 + 24);
    for (auto& p : personalities) p.bishop_pair_scale = 50;   // 30; D=3 gives 2h = 60
    EXPECT_EQ(terms("4k3/pp6/8/3n4/8/3BB3/PP6/4K3 w - -").material, 838 + 60 + 30 - 518 + 18);
}

// ---------------------------------------------------------------------------------------------
// Recognised endings against a bare king
// ---------------------------------------------------------------------------------------------

TEST_F(EvalTest, BareKingEndings) {
    // K+B+N: psq 305 + 305 (bishop and knight on the first rank); kbnk table 10*|f+r-7| for a
    // light bishop, file mirrored for a dark one; minus 10 per king distance from d4.
    const MaterialCase cases[] = {
        {"k7/8/8/8/3K4/8/8/1N3B2 w - -", 1070, "light bishop, king a8: 610+500-40-0"},
        {"7k/8/8/8/3K4/8/8/1N3B2 w - -", 1000, "light bishop, king h8: 610+500-40-70"},
        {"8/8/8/8/3K4/8/8/kN3B2 w - -", 1010, "light bishop, king a1: 610+500-30-70"},
        {"8/8/8/8/3K4/8/8/1N3B1k w - -", 1070, "light bishop, king h1: 610+500-40-0"},
        {"k7/8/8/8/3K4/8/8/1N2B3 w - -", 1000, "dark bishop, king a8 reads h8: 70"},
        {"7k/8/8/8/3K4/8/8/1N2B3 w - -", 1070, "dark bishop, king h8 reads a8: 0"},
        {"8/8/8/8/3K4/8/8/kN2B3 w - -", 1080, "dark bishop, king a1 reads h1: 0"},
        {"8/8/8/8/3K4/8/8/1N2B2k w - -", 1000, "dark bishop, king h1 reads a1: 70"},
        {"7k/8/8/8/3K4/8/8/R7 w - -", 984, "K+R: 494+500-40, edge king -(-30)"},
        {"r7/8/8/3k4/8/8/8/7K w - -", -984, "the same for Black"},
        {"4k3/8/8/8/8/8/8/1N2KN2 w - -", 0, "two knights cannot mate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_TRUE(b.recognised);
        EXPECT_EQ(b.material, c.material) << c.why;
    }
    // evaluate returns the recognised score plus only the side-to-move bonus (+10 for a side
    // with more than 3 units of piece material), unscaled and unhashed.
    auto s = make_state("k7/8/8/8/3K4/8/8/1N3B2 w - -");
    EXPECT_EQ(evaluate(*s, EVAL_FULL), 1080);
    EXPECT_EQ(evaluate(*s, EVAL_FULL), 1080);
    auto knights = make_state("4k3/8/8/8/8/8/8/1N2KN2 w - -");
    EXPECT_EQ(evaluate(*knights, EVAL_FULL), 10);
    auto knights_black = make_state("4k3/8/8/8/8/8/8/1N2KN2 b - -");
    EXPECT_EQ(evaluate(*knights_black, EVAL_FULL), 0);
}

// ---------------------------------------------------------------------------------------------
// Drawish-ending factors
// ---------------------------------------------------------------------------------------------

struct ScaleCase {
    const char* fen;
    int white, black;
    const char* why;
};

TEST_F(EvalTest, WinScales) {
    const ScaleCase cases[] = {
        {"4k3/8/3b4/8/8/8/8/3RK3 w - -", 1, 0, "rook v bishop: 8/8; a bishop alone cannot win"},
        {"1k6/8/8/8/P7/8/1B6/4K3 w - -", 0, 0, "a-pawn, dark bishop, king b8; bare king"},
        {"1k6/8/1p6/8/P7/8/1B6/4K3 w - -", 8, 1,
         "b6 pawn spoils the fortress; Black's single pawn against 3 more units: 8/8"},
        {"1k6/8/8/8/P7/8/2B5/4K3 w - -", 8, 0, "light bishop controls a8"},
        {"2k5/8/3b4/7p/8/8/8/6K1 w - -", 0, 0, "Black h-pawn, dark bishop, king g1"},
        {"2k5/8/3b4/7p/8/6P1/8/6K1 w - -", 1, 8, "g3 pawn spoils it; White's lone pawn 8/8"},
        {"2b1k3/pp6/8/8/8/2P5/PP6/2B1K3 w - -", 4, 8, "opposite bishops only: side not behind"},
        {"2b1k3/pp6/8/8/8/8/PP6/2B1K3 w - -", 4, 4, "opposite bishops, equal pawns"},
        {"r1b1k3/pp6/8/8/8/8/PP6/R1B1K3 w - -", 6, 6, "opposite bishops with rooks: 3/4"},
        {"1n2k3/8/8/8/8/8/8/2B1KB2 w - -", 4, 0, "two bishops v knight: half"},
        {"r3k3/8/8/8/8/8/4P3/R3K3 w - -", 2, 1, "R+P v R: 8/4; R v R+P without pawns 8/8"},
        {"4k3/8/8/3p4/8/8/8/1N2KN2 w - -", 0, 1, "two knights; Black's pawn v 6 units 8/8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_FALSE(b.recognised);
        EXPECT_EQ(b.win_scale[WHITE], c.white) << c.why;
        EXPECT_EQ(b.win_scale[BLACK], c.black) << c.why;
        const EvalBreakdown m = mirrored_terms(c.fen);
        EXPECT_EQ(m.win_scale[WHITE], c.black);
        EXPECT_EQ(m.win_scale[BLACK], c.white);
    }
}

TEST_F(EvalTest, WinScaleZeroLeavesOnlyTheSideToMoveBonus) {
    // Two knights against a pawn: White is far ahead but cannot win.
    const char* fen = "4k3/8/8/3p4/8/8/8/1N2KN2 w - -";
    const EvalBreakdown b = terms(fen);
    ASSERT_GT(b.total[WHITE] - b.total[BLACK], 0);
    EXPECT_EQ(b.score, 0);
    auto white = make_state(fen);
    EXPECT_EQ(evaluate(*white, EVAL_FULL), 10);
    auto black = make_state("4k3/8/8/3p4/8/8/8/1N2KN2 b - -");
    EXPECT_EQ(evaluate(*black, EVAL_FULL), 0);   // Black has no piece material: no bonus
}

// ---------------------------------------------------------------------------------------------
// Fast part: patterns, castling and king placement
// ---------------------------------------------------------------------------------------------

struct FastCase {
    const char* fen;
    int white, black;   // fast terms of each side, material excluded
    const char* why;
};

TEST_F(EvalTest, PatternsCastlingAndKingPlacement) {
    // Kings on e1/e8 stand on 0 in the ending table (every case below has less than 29 units
    // and no queen unless said otherwise). A pawn on h5 (h2, h4 for White) keeps a side off the
    // bare-king endings, which are scored outright; no pattern looks at it.
    const FastCase cases[] = {
        {"4k3/B7/1p6/8/8/8/8/4K3 w - -", -80, 0, "bishop a7 shut in by b6"},
        {"4k3/B1p5/1p6/8/8/8/8/4K3 w - -", -120, 0, "... with c7 as well"},
        {"1B2k3/2p5/1p6/8/8/8/8/4K3 w - -", -120, 0, "bishop b8 behind c7, b6"},
        {"1B2k3/8/1p6/8/8/8/8/4K3 w - -", 0, 0, "bishop b8 without c7: free"},
        {"4k3/5p1B/6p1/8/8/8/8/4K3 w - -", -120, 0, "bishop h7, g6 and f7"},
        {"4k3/Np6/2p5/8/8/8/8/4K3 w - -", -120, 0, "knight a7, b7 and c6"},
        {"4k3/6pN/5p2/8/8/8/8/4K3 w - -", -120, 0, "knight h7, g7 and f6"},
        {"4k3/8/8/7p/8/8/8/5K1R w - -", -80, 0, "king f1 beside rook h1 -70, king f1 -10"},
        {"4k3/8/8/7p/8/8/R7/1K6 w - -", -90, 0, "king b1 beside rook a2 -70, king b1 -20"},
        {"4k3/8/B7/1p6/8/8/8/4K3 w - -", -50, 0, "bishop a6, pawn b5"},
        {"4k3/8/7B/6p1/8/8/8/4K3 w - -", -50, 0, "bishop h6, pawn g5"},
        {"N3k3/2p5/8/8/8/8/8/4K3 w - -", -50, 0, "knight a8, pawn c7"},
        {"4k2N/6p1/8/8/8/8/8/4K3 w - -", -50, 0, "knight h8, pawn g7"},
        {"4k2N/5p2/8/8/8/8/8/4K3 w - -", 0, 0, "knight h8 with f7 (not g7): nothing"},
        {"4k3/8/8/8/8/3B4/3P4/4K3 w - -", -20, 0, "d2 pawn blocked"},
        {"4k3/8/8/8/8/4N3/4P3/4K3 w - -", -20, 0, "e2 pawn blocked"},
        {"4k3/8/8/7p/8/3Q4/8/4K1NR w K -", -20, -20,
         "queen out before castling -20, g1 occupied; Black king: White queen with 17 units, "
         "middlegame e8 -20"},
        {"4k3/8/8/7p/8/8/3Q4/4K2R w K -", 20, 0, "queen on rank 2, f1 g1 empty +20; 14 units"},
        {"4k3/8/8/7p/8/8/8/R3K3 w Q -", 10, 0, "queen side only, b1 c1 d1 empty"},
        {"4k3/8/8/7p/8/8/8/R3KB1R w KQ -", 0, 0, "king side right but f1 taken: no +10 either"},
        {"r1bq2k1/8/8/8/7P/8/4K3/8 w - -", -30, -20, "king e2 middlegame -30; Black ending g8 -20"},
        {"r1b2b1r/3k4/8/8/8/8/3K4/R1B2B1R w - -", 0, 0, "32 units and no queen: no king term"},
        {"8/8/3k4/8/4K3/8/7P/q7 w - -", 30, 20, "queen with 9 units: ending tables e4, d6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_EQ(b.fast_acc[WHITE] - b.material, c.white) << c.why;
        EXPECT_EQ(b.fast_acc[BLACK], c.black) << c.why;
        // The Black rows are the same patterns mirrored.
        const EvalBreakdown m = mirrored_terms(c.fen);
        EXPECT_EQ(m.fast_acc[BLACK], c.white);
        EXPECT_EQ(m.fast_acc[WHITE] - m.material, c.black);
    }
}

TEST_F(EvalTest, InitialPositionIsEvenForEitherSideToMove) {
    auto white = make_state();
    EXPECT_EQ(evaluate(*white, EVAL_FULL), 10);
    auto black = make_state("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
    EXPECT_EQ(evaluate(*black, EVAL_FULL), 10);
}

// ---------------------------------------------------------------------------------------------
// Pawn structure
// ---------------------------------------------------------------------------------------------

struct PawnCase {
    const char* fen;
    int score;
    int passed_white, passed_black;
    const char* why;
};

TEST_F(EvalTest, PawnStructure) {
    const PawnCase cases[] = {
        {start_fen, 0, 0, 0, "16 pawns beside a neighbour +2 each, rook pawns -15 each"},
        {"4k3/8/8/8/8/4P3/4P3/4K3 w - -", -60, 0x10, 0,
         "e2 e3: doubled -10 and isolated -20 each; both passed"},
        {"4k3/8/8/8/3PP3/8/8/4K3 w - -", 4, 0x18, 0, "d4 e4 side by side"},
        {"4k3/8/8/4p3/2P5/3P4/8/4K3 w - -", 4, 0x04, 0,
         "d3 backward -16 (e5 hits d4); c4 passed; e5 isolated -20, no candidate"},
        {"4k3/8/8/5p2/4P3/8/3P4/4K3 w - -", 0, 0x08, 0,
         "e4 saved by d2 (d3 safe), candidate +15; d2 backward -16, passed; f5 -16 +15"},
        {"4k3/8/8/5p2/2p1P3/8/3P4/4K3 w - -", 16, 0, 0,
         "c4 hits d3: d2 backward -16; e4 attacked more than defended is not backward, "
         "candidate +15; c4 isolated -16; f5 -16 +15"},
        {"4k3/3p4/4P3/8/8/8/8/4K3 w - -", 50, 0, 0,
         "e6 isolated -20, candidate +55; d7 isolated -20, candidate +5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        auto s = make_state(c.fen);
        EvalBreakdown b;
        evaluate_breakdown(*s, b);
        EXPECT_EQ(b.pawns, c.score) << c.why;
        EXPECT_EQ(s->passed_files[WHITE], c.passed_white);
        EXPECT_EQ(s->passed_files[BLACK], c.passed_black);
        // A second evaluation answers from the pawn hash with the same result.
        const uint32_t hits = pawn_hits.load();
        evaluate_breakdown(*s, b);
        EXPECT_EQ(b.pawns, c.score);
        EXPECT_EQ(pawn_hits.load(), hits + 1);
        EXPECT_EQ(s->passed_files[WHITE], c.passed_white);
        EXPECT_EQ(s->passed_files[BLACK], c.passed_black);
    }
}

TEST_F(EvalTest, PawnStructureScaleZeroStillFindsPassers) {
    for (auto& p : personalities) p.pawn_structure_scale = 0;
    auto s = make_state("4k3/8/8/8/3PP3/8/8/4K3 w - -");
    EvalBreakdown b;
    evaluate_breakdown(*s, b);
    EXPECT_EQ(b.pawns, 0);
    EXPECT_EQ(s->passed_files[WHITE], 0x18);
}

// ---------------------------------------------------------------------------------------------
// Pieces: mobility, outposts, pins, rooks, bishops on the rim
// ---------------------------------------------------------------------------------------------

// Piece terms that go into score_acc (outposts, pins, rook bonuses, bishops on the rim).
int piece_terms(const EvalBreakdown& b, int side) {
    return b.piece_acc[side] - b.fast_acc[side] - (side == WHITE ? b.pawns : 0);
}

struct PieceCase {
    const char* fen;
    int white, black;
    const char* why;
};

TEST_F(EvalTest, OutpostsPinsAndRookBonuses) {
    const PieceCase cases[] = {
        {"4k3/8/8/4N3/3P4/8/8/4K3 w - -", 45, 0, "knight e5: 15, unchased +15, d4 support +15"},
        {"4k3/8/4p3/4N3/3P4/8/8/4K3 w - -", 45, 0, "e6 pawn ahead: supported once +15"},
        {"4k3/8/4p3/4N3/8/8/8/4K3 w - -", 30, 0, "e6 pawn ahead, no support"},
        {"4k3/8/3p4/4N3/3P4/8/8/4K3 w - -", 15, 0, "d6 pawn can chase it"},
        {"4k3/8/8/8/2N5/8/8/4K3 w - -", 20, 0, "knight c4: 10 + 10"},
        {"4k3/8/8/4B3/3P4/8/8/4K3 w - -", 21, 0, "bishop e5: 7 + 7 + 7"},
        {"4k3/3q4/2n5/1B6/8/8/8/4K3 w - -", 0, -20, "bishop pins knight to queen"},
        {"4k3/3q4/2b5/1B6/8/8/8/4K3 w - -", 0, 0, "bishop behind a bishop: nothing"},
        {"3k4/8/8/3n4/8/8/8/3RK3 w - -", 0, 10,
         "rook pins knight to king -20; d5 is a Black outpost (d4 mirrored) 15 + 15"},
        {"3k4/8/8/3b4/8/8/8/3QK3 w - -", 0, -6,
         "queen pins bishop to king on a file -20; bishop outpost 7 + 7"},
        {"7k/8/8/8/3r4/8/1Q6/4K3 w - -", 0, -20, "queen pins rook to king on a diagonal"},
        {"4k3/8/8/8/1P6/B7/1p6/4K3 w - -", -20, 0, "bishop a3: own b4 ahead, enemy b2 behind"},
        {"4k3/8/8/7p/8/8/8/R2RK3 w - -", 10, 0, "second rook defended by the first: +10"},
        {"4k3/8/8/P6p/8/8/8/R3K3 w - -", 20, 0, "rook behind own passed pawn"},
        {"4k3/R7/8/8/8/p7/8/4K3 w - -", 20, 0, "rook behind enemy passed pawn"},
        {"4k3/8/Rp6/2p5/8/8/8/4K3 w - -", 20, 0, "rook on the rearmost enemy pawns' rank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_EQ(piece_terms(b, WHITE), c.white) << c.why;
        EXPECT_EQ(piece_terms(b, BLACK), c.black) << c.why;
    }
}

struct CountCase {
    const char* fen;
    int mobility, seventh, open_files;
    const char* why;
};

TEST_F(EvalTest, MobilitySeventhRankAndOpenFiles) {
    // Mobility weights: 1 on the rim, 2, 3, 4 towards the centre. Every square below is safe
    // unless said otherwise (no enemy pawns or pieces near).
    const CountCase cases[] = {
        {"4k3/8/8/8/4N3/8/8/4K3 w - -", 30, 0, 0, "knight e4: 8 squares worth 20: (20+40)/2"},
        {"N3k3/2p5/8/8/8/8/8/4K3 w - -", -39, 0, 0, "knight a8: b6 unsafe (c7): 1 - (5+35)"},
        {"4k3/8/8/8/3B4/8/8/4K3 w - -", 70, 0, 0, "bishop d4: 13 squares worth 28: 140/2"},
        {"4k3/8/8/7p/8/8/8/R3K3 w - -", 15, 0, 2, "rook a1: a2-a8, b1-d1 worth 10; open"},
        {"4k3/8/8/p7/8/8/8/R3K3 w - -", 9, 0, 1, "a2-a4, b1-d1 worth 6; half-open"},
        {"4k3/8/8/7p/8/8/P7/R3K3 w - -", 4, 0, 0, "b1-d1 worth 3: 9/2; own pawn on the file"},
        {"4k3/R7/8/7p/8/8/8/4K3 w - -", 30, 2, 2, "rook a7: 1+6+13; king on the 8th"},
        {"8/R7/4k3/7p/8/8/8/4K3 w - -", 30, 0, 2, "king on the 6th, no pawn on the 7th"},
        {"8/R6p/4k3/8/8/8/8/4K3 w - -", 28, 2, 2, "h7 pawn stops the rank: 19 -> 57/2"},
        {"4k3/Q7/8/7p/8/8/8/4K3 w - -", 27, 3, 0, "queen a7: 21 squares worth 36: (18+36)/2"},
        {"4k3/8/8/7p/8/8/PP6/QK6 w - -", -10, 0, 0, "queen without a square on rank 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_EQ(b.mobility[WHITE], c.mobility) << c.why;
        EXPECT_EQ(b.seventh_count[WHITE], c.seventh) << c.why;
        EXPECT_EQ(b.open_file_count[WHITE], c.open_files) << c.why;
        const EvalBreakdown m = mirrored_terms(c.fen);
        EXPECT_EQ(m.mobility[BLACK], c.mobility);
        EXPECT_EQ(m.seventh_count[BLACK], c.seventh);
        EXPECT_EQ(m.open_file_count[BLACK], c.open_files);
    }
}

// ---------------------------------------------------------------------------------------------
// Threats: men attacked by a pawn, rooks and queens by a minor, others attacked and undefended
// ---------------------------------------------------------------------------------------------

TEST_F(EvalTest, Threats) {
    const PieceCase cases[] = {
        {"4k3/8/8/3n1b2/4P3/8/8/4K3 w - -", 60, 0, "e4 forks the knight and bishop: 30 + 30"},
        {"4k3/8/8/8/8/2p5/3Q4/4K3 w - -", 0, 50, "c3 attacks the queen"},
        {"4k3/8/8/3r4/8/4N3/8/4K3 w - -", 20, 0, "knight on the rook, defended or not"},
        {"4k3/8/8/8/8/8/8/Rb2K3 w - -", 15, 0, "rook on an undefended bishop"},
        {"4k3/8/8/8/8/8/2p5/Rb2K3 w - -", 0, 0, "the same bishop defended by c2"},
        {"4k3/8/8/8/8/8/4n3/R3K3 w - -", 15, 0, "the king counts as an attacker"},
        {"4k3/8/8/8/8/8/4n3/R2QK3 w - -", 15, 0, "two attackers score once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_EQ(b.threats[WHITE], c.white) << c.why;
        EXPECT_EQ(b.threats[BLACK], c.black) << c.why;
        const EvalBreakdown m = mirrored_terms(c.fen);
        EXPECT_EQ(m.threats[BLACK], c.white);
        EXPECT_EQ(m.threats[WHITE], c.black);
    }
}

// ---------------------------------------------------------------------------------------------
// Passed pawns
// ---------------------------------------------------------------------------------------------

struct PassedCase {
    const char* fen;
    int passed;
    bool race_flag;
    const char* why;
};

TEST_F(EvalTest, PassedPawns) {
    const PassedCase cases[] = {
        {"7k/2P5/1P6/8/8/7K/8/q7 w - -", 471, false,
         "queen: c7 150*4/16 + 150*5/12 + 187 = 286; b6 110*3/16 + 110*6/12 + 110 = 185"},
        {"7k/2P5/1P6/8/8/7K/8/r7 w - -", 549, false,
         "rook: c7 150*4/12 + 187 + 150*5/8 = 330; b6 27 + 110 + 82 = 219"},
        {"8/8/8/4P3/8/7k/8/K7 w - -", 707, true,
         "e5 25+60+22 = 107; race 3 < 5: +600; more pawns +100; Black king nearer +100"},
        {"8/8/8/4P3/8/7k/8/K7 b - -", 707, true, "Black to move: 4 < 5 still wins the race"},
        {"8/8/8/4P1k1/8/8/8/K7 w - -", 60, true, "king g5 catches it: 100 + 100 - 140"},
        {"8/8/8/8/8/8/P5k1/4K3 w - -", 781, true,
         "a2: 4+10+7 = 21; double step: 5 < 6 +600; +100; White king nearer +60"},
        {"8/8/8/8/8/8/P5k1/4K3 b - -", 181, true, "Black to move: 6 moves, no race"},
        {"1n2k3/p7/4p3/8/4P3/8/P7/4K3 w - -", 25, false, "pawns on a and e v knight, no passer"},
        {"1n2k3/8/4p3/8/4P3/8/P7/4K3 w - -", 69, false, "a2 passer 4+10+5 = 19, +50 v knight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_EQ(b.passed, c.passed) << c.why;
        EXPECT_EQ((b.flags & EVAL_NO_LAZY_BASE) != 0, c.race_flag);
        EXPECT_EQ(mirrored_terms(c.fen).passed, -c.passed);
    }
}

// ---------------------------------------------------------------------------------------------
// King safety
// ---------------------------------------------------------------------------------------------

struct KingCase {
    const char* fen;
    int attack;   // Black's attack on the White king
    bool heavy;
    const char* why;
};

TEST_F(EvalTest, KingSafety) {
    const KingCase cases[] = {
        {"rkbq4/8/8/8/6pp/8/5PPP/6K1 w - -", 1, false,
         "shield f2 g2 h2: s = 2+4+3 = 9, T = -63 + 168 - 8*(7+3+3) = 1; nothing attacks"},
        {"rk6/8/8/8/8/7q/5PPP/6K1 w - -", 14, false,
         "queen on g2 h2 (only the king defends): A = 6, queen alone: A/2 = 3 -> 9, "
         "tropism 10/2 = 5; 14 units: no shield term"},
        {"rk6/7b/8/8/8/7q/5PPP/6K1 w - -", -49, false, "the same with 17 units: 9 + 5 - 63"},
        {"1k3r2/8/8/8/4n3/7q/PP6/6K1 w - -", 396, true,
         "A = 5+3+2+3+3 + holes 6 = 22, 4/5 -> 17: 289; tropism 40*4/5 = 32; "
         "T = 7*5 + 20 + 10 + 10 = 75"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const EvalBreakdown b = terms(c.fen);
        EXPECT_EQ(b.king_attack[BLACK], c.attack) << c.why;
        EXPECT_EQ((b.flags & EVAL_WHITE_KING_ATTACKED) != 0, c.heavy);
        const EvalBreakdown m = mirrored_terms(c.fen);
        EXPECT_EQ(m.king_attack[WHITE], c.attack);
        EXPECT_EQ((m.flags & EVAL_BLACK_KING_ATTACKED) != 0, c.heavy);
    }
}

TEST_F(EvalTest, HeavyAttackAddsToTheSideToMoveBonus) {
    // Black to move with the White king under heavy attack: +10 for material, +10 for the
    // attack. White to move has no piece material: no bonus at all.
    const char* white_fen = "1k3r2/8/8/8/4n3/7q/PP6/6K1 w - -";
    const char* black_fen = "1k3r2/8/8/8/4n3/7q/PP6/6K1 b - -";
    const int score = terms(white_fen).score;
    auto white = make_state(white_fen);
    EXPECT_EQ(evaluate(*white, EVAL_FULL), score);
    auto black = make_state(black_fen);
    EXPECT_EQ(evaluate(*black, EVAL_FULL), -score + 20);
}

// ---------------------------------------------------------------------------------------------
// Many promoted pieces: the seventh-rank and open-file tables are clamped at their ends
// ---------------------------------------------------------------------------------------------

TEST_F(EvalTest, CountsBeyondTheTablesReadTheLastEntry) {
    // Eight rooks on the 7th rank (2 each) and three queens on the 8th (3 each): 25 > 17;
    // seven rooks on open files and one on the half-open h-file: 15 > 12.
    auto s = make_state("QQQ1k3/RRRRRRRR/8/7p/8/8/8/4K3 b - -");
    EvalBreakdown b;
    evaluate_breakdown(*s, b);
    EXPECT_EQ(b.seventh_count[WHITE], 25);
    EXPECT_EQ(b.open_file_count[WHITE], 15);
    // The totals use 200 (seventh) and 150 (open files).
    EXPECT_EQ(b.total[WHITE] - b.piece_acc[WHITE] - b.mobility[WHITE] - b.passed -
                  b.king_attack[WHITE] - b.threats[WHITE],
              200 + 150);
    EXPECT_EQ(evaluate(*s, EVAL_FULL), -b.score + 0);   // Black has no piece material: no bonus
}

// ---------------------------------------------------------------------------------------------
// Driver: evaluation hash, lazy shortcut, counters
// ---------------------------------------------------------------------------------------------

// Side-to-move bonus for a side with piece material and no attack flag.
constexpr int TEMPO = 10;

TEST_F(EvalTest, HashHitGivesTheStoredValueForEitherSideToMove) {
    const char* white_fen = "r1bqk2r/pp3ppp/2n2n2/2bpp3/4P3/2PP1N2/PP1NBPPP/R1BQK2R w KQkq - 0 1";
    const char* black_fen = "r1bqk2r/pp3ppp/2n2n2/2bpp3/4P3/2PP1N2/PP1NBPPP/R1BQK2R b KQkq - 0 1";
    const EvalBreakdown b = terms(white_fen);
    ASSERT_EQ(b.flags & (EVAL_WHITE_KING_ATTACKED | EVAL_BLACK_KING_ATTACKED), 0);
    hash_clear_all();

    auto white = make_state(white_fen);
    const uint32_t hits = eval_hits.load();
    EXPECT_EQ(evaluate(*white, EVAL_FULL), b.score + TEMPO);
    EXPECT_EQ(eval_hits.load(), hits);
    EXPECT_EQ(white->frame->eval_fast, b.fast);
    EXPECT_EQ(evaluate(*white, EVAL_FULL), b.score + TEMPO);
    EXPECT_EQ(eval_hits.load(), hits + 1);
    EXPECT_EQ(white->frame->eval_fast, b.fast);

    // The same placement with Black to move has the same key: a hit, turned around.
    auto black = make_state(black_fen);
    EXPECT_EQ(evaluate(*black, EVAL_FULL), -b.score + TEMPO);
    EXPECT_EQ(eval_hits.load(), hits + 2);
    EXPECT_EQ(black->frame->eval_fast, -b.fast);
    EXPECT_EQ(black->eval_count, 1);
}

// A search-like set-up: the node at ply 1 whose parent at ply 0 was evaluated with the given
// fast and full scores (side-to-move view of the parent) and flags.
void enter_child(SearchState& s, int parent_fast, int parent_score, int parent_flags, int alpha,
                 int beta) {
    s.frames[0].eval_fast = parent_fast;
    s.frames[0].eval_score = parent_score;
    s.frames[0].eval_flags = parent_flags;
    s.search_ply = 1;
    s.frame = &s.frames[1];
    s.frame->alpha = alpha;
    s.frame->beta = beta;
}

constexpr const char* QUIET_FEN = "r1bqk2r/pp3ppp/2n2n2/2bpp3/4P3/2PP1N2/PP1NBPPP/R1BQK2R w KQkq - 0 1";

TEST_F(EvalTest, LazyEvaluationInModeTwo) {
    const EvalBreakdown b = terms(QUIET_FEN);
    ASSERT_EQ(b.flags, 0);
    auto s = make_state(QUIET_FEN);
    // Parent: fast 40, full 70 from its side: positional part -30 from the parent's side,
    // +30 from this node's. Lazy score = 40 - 70 + this fast part.
    enter_child(*s, 40, 70, 0, -100, 100);
    const int lazy = 40 - 70 + b.fast;
    EXPECT_EQ(evaluate(*s, EVAL_LAZY), lazy + TEMPO);
    EXPECT_EQ(s->frame->eval_flags & EVAL_NO_LAZY_BASE, EVAL_NO_LAZY_BASE);
    EXPECT_EQ(s->lazy_count, 1);
    EXPECT_EQ(s->eval_count, 0);

    // Mode 0 never takes it; a lazy parent blocks it in mode 2.
    EXPECT_EQ(evaluate(*s, EVAL_FULL), b.score + TEMPO);
    hash_clear_all();
    enter_child(*s, 40, 70, EVAL_NO_LAZY_BASE, -100, 100);
    EXPECT_EQ(evaluate(*s, EVAL_LAZY), b.score + TEMPO);
    EXPECT_EQ(s->frame->eval_flags & EVAL_NO_LAZY_BASE, 0);
    EXPECT_EQ(s->lazy_count, 1);
    EXPECT_EQ(s->eval_count, 2);
}

TEST_F(EvalTest, LazyEvaluationInModeOneNeedsTheWindowMissedByTheMargin) {
    const EvalBreakdown b = terms(QUIET_FEN);
    ASSERT_EQ(b.flags, 0);
    auto s = make_state(QUIET_FEN);
    const int lazy = b.fast;   // parent positional part 0
    struct Window {
        int margin, alpha, beta;
        bool lazy;
    };
    const Window windows[] = {
        {0, lazy - 50, lazy - 1, true},    // above beta
        {0, lazy + 1, lazy + 50, true},    // below alpha
        {0, lazy - 1, lazy + 1, false},    // inside
        {20, lazy - 50, lazy - 10, false}, // missed by less than the margin
        {20, lazy - 50, lazy - 21, true},
        {20, lazy + 21, lazy + 50, true},
        {20, lazy + 20, lazy + 50, false},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << w.margin << " " << w.alpha - lazy << " " << w.beta - lazy);
        for (auto& p : personalities) p.lazy_margin = w.margin;
        hash_clear_all();   // a stored full score would answer first
        enter_child(*s, 0, 0, 0, w.alpha, w.beta);
        EXPECT_EQ(evaluate(*s, EVAL_LAZY_BEYOND_MARGIN), (w.lazy ? lazy : b.score) + TEMPO);
    }
}

TEST_F(EvalTest, NoLazyEvaluationAfterCheckOrEvasion) {
    // The side to move is in check in the set-up position (Black pawn a7 keeps the position
    // out of the recognised bare-king endings after the queen goes).
    const char* check_fen = "4k3/p7/8/8/8/8/3q4/R3K3 w - - 0 1";
    auto s = make_state(check_fen);
    const EvalBreakdown b = terms(check_fen);
    enter_child(*s, 0, 0, 0, -30000, 30000);
    EXPECT_EQ(evaluate(*s, EVAL_LAZY), b.score + TEMPO);
    EXPECT_EQ(s->lazy_count, 0);

    // After the evasion (king takes queen) the move before it gave check: still refused.
    char evasion[] = "e1d2";
    ASSERT_NE(parse_move_text(evasion, *s), MOVE_NONE);
    const EvalBreakdown after = terms("4k3/p7/8/8/8/8/3K4/R7 b - - 0 1");
    enter_child(*s, 0, 0, 0, -30000, 30000);
    EXPECT_EQ(evaluate(*s, EVAL_LAZY), -after.score);   // Black has no piece material: no bonus
    EXPECT_EQ(s->lazy_count, 0);

    // One quiet move later neither of the last two moves checked: lazy again.
    char quiet[] = "e8e7";
    ASSERT_NE(parse_move_text(quiet, *s), MOVE_NONE);
    const EvalBreakdown later = terms("8/p3k3/8/8/8/8/3K4/R7 w - - 0 1");
    enter_child(*s, 0, 0, 0, -30000, 30000);
    EXPECT_EQ(evaluate(*s, EVAL_LAZY), later.fast + TEMPO);
    EXPECT_EQ(s->lazy_count, 1);
}

TEST_F(EvalTest, QueenCaptureRaisesTheLazyMarginToThreeHundred) {
    // Qd1xd5 gives no check; Black keeps a pawn so that the ending is not recognised.
    auto s = make_state("4k3/p7/8/3q4/8/8/8/3QK3 w - - 0 1");
    char capture[] = "d1d5";
    ASSERT_NE(parse_move_text(capture, *s), MOVE_NONE);
    const char* after_fen = "4k3/p7/8/3Q4/8/8/8/4K3 b - - 0 1";
    const EvalBreakdown b = terms(after_fen);
    ASSERT_EQ(b.flags, 0);
    const int lazy = -b.fast;    // Black's view, parent positional part 0
    const int full = -b.score;   // Black has no piece material: no bonus
    struct Window {
        int margin, alpha;
        bool lazy;
    };
    // The window lies above the lazy score; beta far away.
    const Window windows[] = {
        {0, lazy + 300, false},   // raised to 300: a miss of 300 is not enough
        {0, lazy + 301, true},
        {300, lazy + 301, true},
        {301, lazy + 301, false}, // 301 and more stay as they are
        {500, lazy + 400, false},
        {500, lazy + 501, true},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(testing::Message() << w.margin << " " << w.alpha - lazy);
        for (auto& p : personalities) p.lazy_margin = w.margin;
        hash_clear_all();
        enter_child(*s, 0, 0, 0, w.alpha, w.alpha + 1000);
        EXPECT_EQ(evaluate(*s, EVAL_LAZY_BEYOND_MARGIN), w.lazy ? lazy : full);
    }
    // The same position set up directly (no capture before it): margin 0 holds.
    for (auto& p : personalities) p.lazy_margin = 0;
    hash_clear_all();
    auto direct = make_state(after_fen);
    enter_child(*direct, 0, 0, 0, lazy + 1, lazy + 1000);
    EXPECT_EQ(evaluate(*direct, EVAL_LAZY_BEYOND_MARGIN), lazy);
}

TEST_F(EvalTest, NoLazyEvaluationAtTheRootFrame) {
    auto s = make_state(QUIET_FEN);
    const EvalBreakdown b = terms(QUIET_FEN);
    EXPECT_EQ(evaluate(*s, EVAL_LAZY), b.score + TEMPO);
    EXPECT_EQ(s->lazy_count, 0);
}

TEST_F(EvalTest, PhasePersonalityFollowsMaterialAndCastling) {
    auto s = make_state();
    evaluate(*s, EVAL_FULL);
    EXPECT_EQ(s->personality, &personalities[0]);
    auto no_castling = make_state("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1");
    evaluate(*no_castling, EVAL_FULL);
    EXPECT_EQ(no_castling->personality, &personalities[1]);
    // Queen, rook and bishop each: 34 units; without the queens 16.
    auto middle = make_state("3qkb1r/8/8/8/8/8/8/3QKB1R w - - 0 1");
    evaluate(*middle, EVAL_FULL);
    EXPECT_EQ(middle->personality, &personalities[1]);
    auto ending = make_state("4kb1r/8/8/8/8/8/8/4KB1R w - - 0 1");
    evaluate(*ending, EVAL_FULL);
    EXPECT_EQ(ending->personality, &personalities[2]);
}

}  // namespace
