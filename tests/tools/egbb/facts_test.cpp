// Chess facts the tables must reproduce.
#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace egbb;
using namespace egbb_test;

// Returns the longest win in plies, or 0 if the table has no win at all, so a table without wins
// fails the comparison with a known length.
int longest_win(const Table& t) {
    int longest = 0;
    for (std::uint8_t c : t.data)
        if (code_is_win(c)) longest = std::max(longest, code_plies(c));
    return longest;
}

TEST(Facts, LongestWinsHaveTheKnownLength) {
    struct Case {
        const char* ending;
        int moves;
    };
    // The lengths are in moves of the winning side, the codes in plies. The winner makes both the
    // first and the last move, so mate in 10 moves (KQK) is 2 * 10 - 1 = 19 plies, and mate in 33
    // (KBNK) is 65.
    for (const Case& c : {Case{"KQK", 10}, Case{"KRK", 16}, Case{"KBNK", 33}, Case{"KQKR", 35}})
        EXPECT_EQ(longest_win(table(c.ending)), 2 * c.moves - 1) << c.ending;
}

TEST(Facts, LoneMinorPieceNeverWins) {
    // ASSERT leaves the test at the first wrong entry, so a broken table gives one message and not
    // thousands.
    for (const char* ending : {"KBK", "KNK"})
        for (std::uint8_t c : table(ending).data) ASSERT_TRUE(c == code_draw || c == code_illegal) << ending;
}

TEST(Facts, TwoKnightsOnlyMateWhenTheDefenderIsAlreadyCaught) {
    // KNNK: no forced mate; the only decided positions are mates in one
    // with White to move and finished mates with Black to move.
    const Table& t = table("KNNK");
    long mates_in_one = 0, mated = 0;
    for (int s = 0; s < 2; ++s)
        for (std::uint64_t i = 0; i < t.ix.size; ++i) {
            std::uint8_t c = table_code(t, s, i);
            if (c == code_draw || c == code_illegal) continue;
            if (s == white && c == win_code(1))
                ++mates_in_one;
            else if (s == black && c == loss_code(0))
                ++mated;
            else
                ADD_FAILURE() << "KNNK stm " << s << " index " << i << " code " << int(c);
        }
    // A table of nothing but draws would pass the loop above, so both kinds of decided position
    // must turn up.
    EXPECT_GT(mates_in_one, 0);
    EXPECT_GT(mated, 0);
}

// One placement with White's king and pawn against Black's king. The result belongs to the side to
// move, so the same squares change sign with `stm`: Ke6, e4 against Ke8 is -1 with Black to move
// and +1 with White.
struct KpkCase {
    const char* what;
    const char* wk;
    const char* pawn;
    const char* bk;
    int stm;
    int result;  // +1 side to move wins, 0 draw, -1 side to move loses
};

TEST(Facts, KingAndPawnClassics) {
    const KpkCase cases[] = {
        {"king on a key square, Black to move", "e6", "e4", "e8", black, -1},
        {"king on a key square, White to move", "e6", "e4", "e8", white, +1},
        {"opposition held by the defender", "e5", "e4", "e7", white, 0},
        {"defender must give way", "e5", "e4", "e7", black, -1},
        {"rook pawn, defender in the corner", "h1", "a4", "a8", white, 0},
        {"rook pawn, defender in the corner, Black to move", "h1", "a4", "a8", black, 0},
        {"pawn outside the king's square", "h1", "b5", "h8", white, +1},
        {"pawn outside the king's square, Black to move", "h1", "b5", "h8", black, -1},
        {"pawn too slow: king inside the square", "h1", "b3", "c6", white, 0},
    };
    for (const KpkCase& c : cases) {
        Board b{{{white, king, square(c.wk)}, {white, pawn, square(c.pawn)}, {black, king, square(c.bk)}}, c.stm, -1};
        int code = lookup(tables(), b);
        ASSERT_GE(code, 0) << c.what;
        // Reduces the code to a sign and drops the distance, because these cases state who wins
        // and not how fast.
        int got = code_is_win(static_cast<std::uint8_t>(code)) ? 1 : code_is_loss(static_cast<std::uint8_t>(code)) ? -1 : 0;
        EXPECT_EQ(got, c.result) << c.what << " (code " << code << ")";
    }
}

TEST(Facts, StalemateIsADrawAndMateIsLostNow) {
    struct Case {
        Board board;
        int code;
    };
    const Case cases[] = {
        // Black Ka8 against Qb6: no move, no check.
        {{{{white, king, square("d1")}, {white, queen, square("b6")}, {black, king, square("a8")}}, black, -1}, code_draw},
        // Ke6 and pawn e7 box in Ke8.
        {{{{white, king, square("e6")}, {white, pawn, square("e7")}, {black, king, square("e8")}}, black, -1}, code_draw},
        // Rook mate on the back rank.
        {{{{white, king, square("e6")}, {white, rook, square("a8")}, {black, king, square("e8")}}, black, -1}, loss_code(0)},
        // The same with White to move: Ra8 is delivered in one.
        {{{{white, king, square("e6")}, {white, rook, square("a1")}, {black, king, square("e8")}}, white, -1}, win_code(1)},
    };
    // Compares whole codes, distance included: the finished mate must be a loss in 0 plies, not
    // just some loss.
    for (const Case& c : cases) EXPECT_EQ(lookup(tables(), c.board), c.code);
}

TEST(Facts, SideNotToMoveInCheckIsNeverStored) {
    // The count is -1 when a mark disagrees with the board, so above 0 means that the marks fit
    // and that the ending really has such positions.
    for (const char* ending : {"KPK", "KQKR", "KBNK"}) EXPECT_GT(count_check_marks(ending), 0) << ending;
}

}  // namespace
