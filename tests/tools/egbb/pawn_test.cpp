// Endings where both sides have pawns, so en passant arises: checked like
// consistency_test.cpp, plus every double step that can be taken en passant.
#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace egbb;
using namespace egbb_test;

constexpr int samples_per_ending = 20000;

TEST(PawnEndings, PawnEndingsMatchTheirMoves) {
    std::mt19937 rng(77031);
    for (const char* ending : {"KPKP", "KQKP", "KRKP", "KBKP", "KNKP", "KRKN", "KQKQ"}) {
        Material m = *parse_material(ending);
        long checked = 0, failures = 0;
        while (checked < samples_per_ending) checked += check_board(random_board(m, rng), &failures);
        EXPECT_EQ(failures, 0) << ending;
    }
}

TEST(PawnEndings, DoubleStepsIntoEnPassantMatchTheirMoves) {
    // Pawn pairs where a double step can be taken en passant, White and
    // Black to move, with every placement of the kings.
    long checked = 0, failures = 0, answered_en_passant = 0;
    for (int mover : {white, black})
        for (int file = 0; file < 8; ++file)
            for (int side : {-1, 1}) {
                if (file + side < 0 || file + side > 7) continue;
                int home = mover == white ? 1 : 6, target = mover == white ? 3 : 4;
                int own = home * 8 + file, enemy = target * 8 + file + side;
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk) {
                        Board b{{{white, king, wk}, {black, king, bk}, {mover, pawn, own}, {mover ^ 1, pawn, enemy}},
                                mover, -1};
                        if (!check_board(b, &failures)) continue;
                        ++checked;
                        for (const CheckMove& mv : legal_moves(b)) {
                            if (!mv.double_step) continue;
                            for (const CheckMove& reply : legal_moves(mv.after))
                                for (const Man& x : reply.after.men)
                                    answered_en_passant += x.type == pawn && x.color != mover && x.sq == mv.after.ep;
                        }
                    }
            }
    EXPECT_EQ(failures, 0);
    EXPECT_GT(checked, 10000);
    EXPECT_GT(answered_en_passant, 1000);
}

TEST(PawnEndings, SideNotToMoveInCheckIsNeverStored) {
    long illegal = count_check_marks("KPKP");
    EXPECT_GT(illegal, 0);
}

}  // namespace
