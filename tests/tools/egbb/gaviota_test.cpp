// Every three-man position against the Gaviota tables, an independent oracle.
#include <gtest/gtest.h>

#include "support.hpp"

#ifdef EGBB_HAVE_GAVIOTA
#include <gtb-probe.h>
#endif

namespace {

using namespace egbb;
using namespace egbb_test;

#ifdef EGBB_HAVE_GAVIOTA
// Opens the Gaviota library once for the whole suite, since loading tables for each test would be
// slow. The paths come first because tb_init reads them; the cache (1 << 22 bytes, 4 MiB) follows.
// Teardown runs in the opposite order, so the path list outlives the library that uses it.
class GaviotaOracle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        paths_ = tbpaths_init();
        paths_ = tbpaths_add(paths_, EGBB_GAVIOTA_TABLES);
        tb_init(0, tb_CP4, paths_);
        tbcache_init(1 << 22, 50);
    }
    static void TearDownTestSuite() {
        tbcache_done();
        tb_done();
        paths_ = tbpaths_done(paths_);
    }
    static const char** paths_;
};
const char** GaviotaOracle::paths_ = nullptr;

// Indexed by our piece type, so the order must stay that of our constants, from king to pawn.
constexpr unsigned char gaviota_piece[] = {tb_KING, tb_QUEEN, tb_ROOK, tb_BISHOP, tb_KNIGHT, tb_PAWN};

// Gaviota's verdict as our code (side to move's view), or -1 if it refuses.
int gaviota_code(int stm, int wk, int bk, int color, int type, int sq) {
    // Gaviota takes one list per side, closed by tb_NOSQUARE and tb_NOPIECE. Slot 0 is the king
    // and slot 1 the extra man, if that side has it; the last slot stays a terminator.
    unsigned ws[3] = {static_cast<unsigned>(wk), tb_NOSQUARE, tb_NOSQUARE};
    unsigned bs[3] = {static_cast<unsigned>(bk), tb_NOSQUARE, tb_NOSQUARE};
    unsigned char wp[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE};
    unsigned char bp[3] = {tb_KING, tb_NOPIECE, tb_NOPIECE};
    (color == white ? ws : bs)[1] = static_cast<unsigned>(sq);
    (color == white ? wp : bp)[1] = gaviota_piece[type];
    unsigned info = 0, plies = 0;
    // The hard probe may read from disk, where a soft one looks in the cache alone. `stm` goes in
    // unchanged, as both sides number White 0 and Black 1.
    if (!tb_probe_hard(static_cast<unsigned>(stm), tb_NOSQUARE, tb_NOCASTLE, ws, bs, wp, bp, &info, &plies)) return -1;
    if (info == tb_FORBID) return code_illegal;
    if (info == tb_DRAW) return code_draw;
    // Gaviota names the colour that mates, our codes the fate of the side to move. With Black to
    // move and Black mating, both comparisons are false, hence equal, and the result is a win.
    bool stm_mates = (info == tb_WMATE) == (stm == white);
    return stm_mates ? win_code(static_cast<int>(plies)) : loss_code(static_cast<int>(plies));
}

TEST_F(GaviotaOracle, EveryThreeManPositionAgrees) {
    ASSERT_TRUE(tb_is_initialized());
    for (int type = queen; type <= pawn; ++type)
        for (int color : {white, black}) {
            long compared = 0, mismatches = 0;
            for (int stm = 0; stm < 2; ++stm)
                for (int wk = 0; wk < 64; ++wk)
                    for (int bk = 0; bk < 64; ++bk)
                        for (int sq = 0; sq < 64; ++sq) {
                            Board b{{{white, king, wk}, {black, king, bk}, {color, type, sq}}, stm, -1};
                            int ours = lookup(tables(), b);
                            if (ours < 0) continue;  // touching kings, overlaps, pawn on rank 1 or 8
                            int theirs = gaviota_code(stm, wk, bk, color, type, sq);
                            ASSERT_GE(theirs, 0) << "Gaviota refused a position";
                            ++compared;
                            // Each mismatch is counted, but the short circuit prints just the
                            // first five per piece and colour.
                            if (ours != theirs && ++mismatches <= 5)
                                ADD_FAILURE() << "type " << type << " colour " << color << " stm " << stm << " wk "
                                              << wk << " bk " << bk << " sq " << sq << ": ours " << ours
                                              << ", Gaviota " << theirs;
                        }
            EXPECT_EQ(mismatches, 0) << "type " << type << " colour " << color;
            // Of the 2 * 64 * 64 * 64 = 524288 combinations tried, enough must be stored;
            // otherwise a lookup that finds nothing would pass with no mismatch.
            EXPECT_GT(compared, 100000);
        }
}

#else

// Keeps the suite and test name when the library is absent, so the run reports a skip instead of
// silently lacking the test.
TEST(GaviotaOracle, EveryThreeManPositionAgrees) {
    GTEST_SKIP() << "Gaviota tables not found at configure time (apt-get install libgaviotatb-dev gaviotatb)";
}

#endif

}  // namespace
