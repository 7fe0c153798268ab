// Colour symmetry of the evaluation: a position and its colour mirror (colours and board
// halves exchanged, the other side to move) must score the same for the side to move, term by
// term, over the project's sample positions and endings derived from them.
//
// The one documented exception is the order in which the queens are measured: White's queens
// are in White's map when Black's queens test their squares, not the other way round. A lone
// queen's squares (weight 2) never make a square unsafe for the enemy queen, and a queen
// behind her own rook or bishop x-rays only squares that the rook or bishop already covers;
// so the difference shows only where one side has two queens whose weights add up.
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

constexpr Personality FULL_SCALES = {100, 100, 100, 100, 100, 100, 100, 100, 150};

std::string data_dir() { return shared_data_dir(); }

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
void expect_mirrored(const EvalBreakdown& b, const EvalBreakdown& m, bool queens_may_differ) {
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
        EXPECT_EQ(b.seventh_count[side], m.seventh_count[other]);
        EXPECT_EQ(b.open_file_count[side], m.open_file_count[other]);
        EXPECT_EQ(b.tropism[side], m.tropism[other]);
        EXPECT_EQ(b.king_attack[side], m.king_attack[other]);
        if (!queens_may_differ) {
            EXPECT_EQ(b.mobility[side], m.mobility[other]);
        }
    }
    if (!queens_may_differ) {
        EXPECT_EQ(b.score, -m.score);
    }
}

bool two_queens(const SearchState& s) { return s.piece_count[WQ] > 1 || s.piece_count[BQ] > 1; }

class EvalSymmetryTest : public ::testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        for (int i = 0; i < 3; ++i) saved_[i] = personalities[i];
        for (auto& p : personalities) p = FULL_SCALES;
        ASSERT_NE(eval_table, nullptr);
        hash_clear_all();
        state_ = make_state();
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) personalities[i] = saved_[i];
    }

    // Checks one position; returns false when set_fen refuses it.
    bool check(const std::string& fen, int& asymmetric) {
        SearchState& s = *state_;
        if (!set_fen(s, fen.c_str())) return false;
        SCOPED_TRACE(fen);
        const bool may_differ = two_queens(s);
        EvalBreakdown b, m;
        evaluate_breakdown(s, b);
        const int sc = evaluate(s, EVAL_FULL);
        mirror_board(s);
        evaluate_breakdown(s, m);
        const int sc1 = evaluate(s, EVAL_FULL);
        expect_mirrored(b, m, may_differ);
        if (sc != sc1) {
            ++asymmetric;
            EXPECT_TRUE(may_differ) << "sc " << sc << " sc1 " << sc1;
        }
        return true;
    }

    std::unique_ptr<SearchState> state_;
    Personality saved_[3];
};

TEST_F(EvalSymmetryTest, SamplePositionsAndTheirEndingsScoreTheSameMirrored) {
    if (data_dir().empty()) GTEST_SKIP() << "the shared data collections are not there";
    std::vector<std::string> positions = read_positions(data_dir() + "openings_8moves_sample500.fen");
    for (const char* suite : {"suites/bk.epd", "suites/ecm.epd"}) {
        const auto more = read_positions(data_dir() + suite);
        positions.insert(positions.end(), more.begin(), more.end());
    }
    ASSERT_GT(positions.size(), 1000u) << "sample data missing under " << data_dir();

    // Besides each position itself: the pawn ending, the minor-piece ending and the position
    // without queens, so that the ending terms (races, king activity, drawish factors, bare
    // kings) are covered as well.
    const char* keeps[] = {"RNBPrnbpQq", "Pp", "NBPnbp", "RNBPrnbp", "RPrp", "NBnb"};
    int checked = 0, asymmetric = 0;
    for (const auto& fen : positions) {
        for (const char* keep : keeps) {
            if (check(filter_placement(fen, keep), asymmetric)) ++checked;
        }
    }
    EXPECT_GT(checked, 5000);
    EXPECT_EQ(asymmetric, 0);
}

TEST_F(EvalSymmetryTest, QueenOrderShowsOnlyWithTwoQueensOfOneSide) {
    struct Case {
        const char* fen;
        bool asymmetric;
        const char* why;
    };
    const Case cases[] = {
        {"4k3/8/3q4/8/8/8/R7/Q5K1 w - -", false, "queen behind rook: the rook covers a3-a8"},
        {"4k3/8/3q4/8/8/8/1B6/Q5K1 w - -", false, "queen behind bishop: the bishop covers c3-h8"},
        {"4k3/8/3q4/8/8/8/Q7/R5K1 w - -", false, "rook behind queen: all rooks precede queens"},
        {"4k3/8/3q4/8/8/8/Q7/Q5K1 w - -", true, "queen behind queen"},
        {"q5k1/q7/8/8/8/3Q4/8/4K3 b - -", true, "the same with colours exchanged"},
    };
    int asymmetric = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fen);
        const int before = asymmetric;
        ASSERT_TRUE(check(c.fen, asymmetric));
        EXPECT_EQ(asymmetric - before, c.asymmetric ? 1 : 0) << c.why;
    }
}

TEST_F(EvalSymmetryTest, QueenBehindQueenCostsTheBlackQueenExactlyTheXraySquares) {
    // White Qa2 + Qa1 (battery): a3-a8 carry 2 + 4 in White's map when Black's queen on d6 is
    // measured, so a6 and a3 (worth 1 each) are not safe for her: reachable squares worth
    // 54, safe 52 -> (27 + 52) / 2 = 39. In the mirror the White queen on d3 is measured
    // before the Black battery exists: safe 54 -> (27 + 54) / 2 = 40.
    auto s = make_state("4k3/8/3q4/8/8/8/Q7/Q5K1 w - -");
    EvalBreakdown b, m;
    evaluate_breakdown(*s, b);
    mirror_board(*s);
    evaluate_breakdown(*s, m);
    EXPECT_EQ(b.mobility[BLACK], 39);
    EXPECT_EQ(m.mobility[WHITE], 40);
    EXPECT_EQ(b.mobility[WHITE], m.mobility[BLACK]);
    EXPECT_EQ(b.score, -m.score + 1);
}

}  // namespace
