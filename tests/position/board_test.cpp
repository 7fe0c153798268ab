#include <gtest/gtest.h>
#include "support/test_support.h"
TEST(Board, Placeholder) { auto s = make_state(); EXPECT_EQ(s->men_total, 32); }
