// Colour symmetry of the evaluation: a position and its colour mirror (colours and board
// halves exchanged, the other side to move) must score the same for the side to move, term by
// term, over the project's sample positions and endings derived from them, under personalities
// from all scales at zero to all at their upper limit; and a score never depends on what the
// shared tables hold from earlier evaluations.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/eval_internal.h"
#include "frontend/frontend.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

// Margins first and last, the seven scales between (file order of the record).
const Personality personalities_tried[] = {
    {100, 100, 100, 100, 100, 100, 100, 100, 150},   // every term as built
    {300, 100, 100, 100, 100, 100, 100, 100, 150},   // run/personality/default.per
    {0, 0, 0, 0, 0, 0, 0, 0, 0},                     // every term off
    {1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},   // every scale at its limit
    {7, 37, 133, 71, 59, 113, 97, 151, 3},           // odd scales: every quotient rounds
};

// The first four FEN fields of each line of a FEN or EPD file.
std::vector<std::string> read_positions(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string f[4];
        if (words >> f[0] >> f[1] >> f[2] >> f[3]) out.push_back(f[0] + " " + f[1] + " " + f[2] + " " + f[3]);
    }
    return out;
}

// The placement with only the men whose letters are in `keep` (kings always stay).
std::string filter_placement(const std::string& fen, const std::string& keep) {
    const std::string placement = fen.substr(0, fen.find(' '));
    const std::string rest = fen.substr(fen.find(' '));
    std::string out;
    int empty = 0;
    for (char c : placement) {
        if (c == '/') {
            if (empty) out += char('0' + empty);
            empty = 0;
            out += c;
        } else if (c >= '1' && c <= '8') {
            empty += c - '0';
        } else if (c == 'k' || c == 'K' || keep.find(c) != std::string::npos) {
            if (empty) out += char('0' + empty);
            empty = 0;
            out += c;
        } else {
            ++empty;
        }
    }
    if (empty) out += char('0' + empty);
    return out + rest;
}

// Every term of b seen from the other colour must equal the same term of m.
void expect_mirrored(const EvalBreakdown& b, const EvalBreakdown& m) {
    EXPECT_EQ(b.recognised, m.recognised);
    EXPECT_EQ(b.material, -m.material);
    if (b.recognised) return;
    EXPECT_EQ(b.fast, -m.fast);
    EXPECT_EQ(b.pawns, -m.pawns);
    EXPECT_EQ(b.passed, -m.passed);
    EXPECT_EQ(b.flags & EVAL_NO_LAZY_BASE, m.flags & EVAL_NO_LAZY_BASE);
    EXPECT_EQ((b.flags & EVAL_WHITE_KING_ATTACKED) != 0, (m.flags & EVAL_BLACK_KING_ATTACKED) != 0);
    EXPECT_EQ((b.flags & EVAL_BLACK_KING_ATTACKED) != 0, (m.flags & EVAL_WHITE_KING_ATTACKED) != 0);
    for (int side = 0; side < 2; ++side) {
        const int other = 1 - side;
        EXPECT_EQ(b.win_scale[side], m.win_scale[other]);
        EXPECT_EQ(b.fast_acc[side] - (side == WHITE ? b.material : 0),
                  m.fast_acc[other] - (other == WHITE ? m.material : 0));
        EXPECT_EQ(b.piece_acc[side] - (side == WHITE ? b.material + b.pawns : 0),
                  m.piece_acc[other] - (other == WHITE ? m.material + m.pawns : 0));
        EXPECT_EQ(b.mobility[side], m.mobility[other]);
        EXPECT_EQ(b.seventh_count[side], m.seventh_count[other]);
        EXPECT_EQ(b.open_file_count[side], m.open_file_count[other]);
        EXPECT_EQ(b.tropism[side], m.tropism[other]);
        EXPECT_EQ(b.king_attack[side], m.king_attack[other]);
    }
    EXPECT_EQ(b.score, -m.score);
}

class EvalSymmetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        for (int i = 0; i < 3; ++i) saved_[i] = personalities[i];
        ASSERT_NE(eval_table, nullptr);
        state_ = make_state();
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) personalities[i] = saved_[i];
    }

    static void use(const Personality& p) {
        for (auto& phase : personalities) phase = p;
        hash_clear_all();
    }

    // Checks one position under the current personality (with whatever the tables hold);
    // counts the positions whose two scores differ. False when set_fen refuses the position.
    bool check(const std::string& fen, int& asymmetric) {
        SearchState& s = *state_;
        if (!set_fen(s, fen.c_str())) return false;
        SCOPED_TRACE(fen);
        EvalBreakdown b, m;
        evaluate_breakdown(s, b);
        const int sc = evaluate(s, EVAL_FULL);
        mirror_board(s);
        evaluate_breakdown(s, m);
        const int sc1 = evaluate(s, EVAL_FULL);
        expect_mirrored(b, m);
        if (sc != sc1) {
            ++asymmetric;
            ADD_FAILURE() << "sc " << sc << " sc1 " << sc1;
        }
        return true;
    }

    std::unique_ptr<SearchState> state_;
    Personality saved_[3];
};

TEST_F(EvalSymmetryTest, SamplePositionsAndTheirEndingsScoreTheSameMirrored) {
    if (shared_data_dir().empty()) GTEST_SKIP() << "the shared data collections are not there";
    std::vector<std::string> positions = read_positions(shared_data_dir() + "openings_8moves_sample500.fen");
    for (const char* suite : {"suites/bk.epd", "suites/ecm.epd"}) {
        const auto more = read_positions(shared_data_dir() + suite);
        positions.insert(positions.end(), more.begin(), more.end());
    }
    ASSERT_GT(positions.size(), 1000u) << "sample data missing under " << shared_data_dir();

    // Besides each position itself: the pawn ending, the minor-piece ending and the position
    // without queens, so that the ending terms (races, king activity, drawish factors, bare
    // kings) are covered as well.
    const char* keeps[] = {"RNBPrnbpQq", "Pp", "NBPnbp", "RNBPrnbp", "RPrp", "NBnb"};
    for (const Personality& p : personalities_tried) {
        SCOPED_TRACE(testing::Message() << "personality with exchange_scale " << p.exchange_scale);
        use(p);
        int checked = 0, asymmetric = 0;
        for (const auto& fen : positions) {
            for (const char* keep : keeps) {
                if (check(filter_placement(fen, keep), asymmetric)) ++checked;
            }
        }
        EXPECT_GT(checked, 5000);
        EXPECT_EQ(asymmetric, 0);
    }
}

TEST_F(EvalSymmetryTest, PromotedPiecesScoreTheSameMirrored) {
    // Men of one kind whose map weights add up past their bits: two queens (also behind one
    // another), four rooks, three knights and a bishop on one square; four rooks, four knights,
    // and two knights with two bishops on a square that an enemy man of that kind reaches; and
    // a position from a hostile test that scored -1348 and -1349 mirrored.
    const char* fens[] = {
        "4k3/8/3q4/8/8/8/Q7/Q5K1 w - -",
        "q5k1/q7/8/8/8/3Q4/8/4K3 b - -",
        "4k3/8/3q4/8/8/8/R7/Q5K1 w - -",
        "4k3/8/3q4/8/8/8/1B6/Q5K1 w - -",
        "3rk3/8/8/8/8/8/8/RR2K1RR w - -",
        "4k3/2r5/8/8/8/2N1N3/1N6/2B1K3 b - -",
        "rk6/8/8/8/6RR/8/R7/R3K3 w - -",
        "4k3/2n5/8/8/1N3N2/2N1N3/8/K7 w - -",
        "b5Bk/2n5/8/8/1N3N2/1B6/8/6K1 w - -",
        "8/1qr5/7Q/2Nr1RN1/Q1pkq3/5n2/1r5K/2b3N1 w - -",
        "QQQQ3k/8/8/8/8/8/K7/6qq b - -",
    };
    for (const Personality& p : personalities_tried) {
        use(p);
        int asymmetric = 0;
        for (const char* fen : fens) ASSERT_TRUE(check(fen, asymmetric)) << fen;
        EXPECT_EQ(asymmetric, 0);
    }
}

TEST_F(EvalSymmetryTest, ScoresDoNotDependOnWhatWasEvaluatedBefore) {
    // Each position evaluated on empty tables, then again after the tables have seen it, its
    // mirror and the same men with the other side to move: the pawn hash answers the pawn
    // structure (scaled as on a miss), the evaluation hash the rest (never across the side to
    // move where the side matters, as in a pawn race).
    const char* fens[] = {
        "7K/8/8/1P6/6p1/8/8/k7 w - -",             // race: whoever moves queens first
        "7K/8/8/1P6/6p1/8/8/k7 b - -",
        "4k3/1p3pp1/p1p5/3P3p/2P2P2/1P6/P5PP/4K3 w - -",
        "r1bqk2r/pp1n1ppp/2p1pn2/3p4/1bPP4/2N1PN2/PP1B1PPP/R2QKB1R w KQkq -",
    };
    SearchState& s = *state_;
    for (const Personality& p : personalities_tried) {
        for (const char* fen : fens) {
            SCOPED_TRACE(fen);
            use(p);
            ASSERT_TRUE(set_fen(s, fen));
            const int fresh = evaluate(s, EVAL_FULL);

            // The other side to move, the mirror, and the position itself fill the tables.
            std::string other = fen;
            other[other.find(' ') + 1] = other[other.find(' ') + 1] == 'w' ? 'b' : 'w';
            ASSERT_TRUE(set_fen(s, other.c_str()));
            evaluate(s, EVAL_FULL);
            ASSERT_TRUE(set_fen(s, fen));
            mirror_board(s);
            evaluate(s, EVAL_FULL);
            ASSERT_TRUE(set_fen(s, fen));
            EXPECT_EQ(evaluate(s, EVAL_FULL), fresh) << "evaluation hash";
            hash_alloc_eval(eval_mask + 1);   // empty evaluation hash, pawn hash kept
            EXPECT_EQ(evaluate(s, EVAL_FULL), fresh) << "pawn hash";
        }
    }
}

}  // namespace
