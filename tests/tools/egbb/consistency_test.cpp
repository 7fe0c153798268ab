// Every stored value must equal the best outcome over its moves, checked with
// the tests' own move generator one ply deep.
#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using namespace egbb;
using namespace egbb_test;

constexpr int samples_per_ending = 20000;

TEST(Consistency, RandomPositionsMatchTheirMoves) {
    std::mt19937 rng(20240611);
    for (const char* ending : {"KPK", "KQKR", "KBNK", "KNNK"}) {
        Material m = *parse_material(ending);
        long checked = 0, failures = 0;
        while (checked < samples_per_ending) checked += check_board(random_board(m, rng), &failures);
        EXPECT_EQ(failures, 0) << ending;
    }
}

}  // namespace
