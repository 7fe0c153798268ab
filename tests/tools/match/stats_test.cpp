// The match statistics against values worked out by hand (the working is in the comments).
#include <gtest/gtest.h>

#include <cmath>

#include "stats.h"

namespace {

TEST(MatchStats, EloOfAScoreAndLikelihoodOfSuperiority) {
    // 0.75: -400 log10(1/0.75 - 1) = -400 log10(1/3) = 400 * 0.477121 = 190.85.
    EXPECT_NEAR(elo_from_score(0.75), 190.85, 0.01);
    EXPECT_NEAR(elo_from_score(0.5), 0.0, 1e-9);
    EXPECT_NEAR(score_from_elo(190.85), 0.75, 1e-5);
    // W 10, L 4: Phi((10 - 4) / sqrt(10 + 4)) = Phi(1.6036); tables: Phi(1.60) = 0.9452,
    // Phi(1.61) = 0.9463, so 0.9452 + 0.36 * 0.0011 = 0.9456.
    EXPECT_NEAR(likelihood_of_superiority(10, 4), 0.9456, 0.0001);
    EXPECT_NEAR(likelihood_of_superiority(3, 3), 0.5, 1e-9);
}

TEST(MatchStats, PentanomialEstimateAndInterval) {
    // Pairs 1, 2, 4, 2, 1 at pair means 0, 1/4, 1/2, 3/4, 1 (ten pairs):
    //   mean = (2 * 0.25 + 4 * 0.5 + 2 * 0.75 + 1) / 10 = 0.5, Elo 0;
    //   variance = (0.25 + 2 * 0.0625 + 0 + 2 * 0.0625 + 0.25) / 10 = 0.075;
    //   half width = 1.96 * sqrt(0.075 / 10) = 1.96 * 0.086603 = 0.169738;
    //   Elo(0.669738) = -400 log10(0.330262 / 0.669738) = -400 * (-0.307046) = 122.82.
    EloEstimate e = estimate_from_pairs({1, 2, 4, 2, 1});
    EXPECT_EQ(e.pairs, 10);
    EXPECT_NEAR(e.score, 0.5, 1e-12);
    EXPECT_NEAR(e.pair_variance, 0.075, 1e-12);
    EXPECT_NEAR(e.elo, 0.0, 1e-9);
    EXPECT_NEAR(e.high, 122.82, 0.01);
    EXPECT_NEAR(e.low, -122.82, 0.01);

    // Pairs 0, 1, 3, 5, 1: mean = (0.25 + 1.5 + 3.75 + 1) / 10 = 0.65,
    //   Elo = -400 log10(0.35 / 0.65) = -400 * (-0.268845) = 107.54;
    //   variance = (0.16 + 3 * 0.0225 + 5 * 0.01 + 0.1225) / 10 = 0.04;
    //   half width = 1.96 * sqrt(0.004) = 0.123959: scores 0.526041 and 0.773959,
    //   Elo -400 log10(0.900991) = 18.11 and -400 log10(0.292059) = 213.81.
    e = estimate_from_pairs({0, 1, 3, 5, 1});
    EXPECT_NEAR(e.score, 0.65, 1e-12);
    EXPECT_NEAR(e.pair_variance, 0.04, 1e-12);
    EXPECT_NEAR(e.elo, 107.54, 0.01);
    EXPECT_NEAR(e.low, 18.11, 0.01);
    EXPECT_NEAR(e.high, 213.81, 0.01);
}

TEST(MatchStats, SprtBoundsAndLogLikelihoodRatio) {
    SprtSettings sprt;
    std::string error;
    ASSERT_TRUE(sprt.parse("elo0=0 elo1=10 alpha=0.05 beta=0.05", error)) << error;
    // ln(0.05 / 0.95) = -ln 19 = -2.944439.
    EXPECT_NEAR(sprt.lower_bound(), -2.944439, 1e-6);
    EXPECT_NEAR(sprt.upper_bound(), 2.944439, 1e-6);

    // Logistic: s0 = 0.5, s1 = 1 / (1 + 10^(-10/400)) = 1 / (1 + 0.944061) = 0.514387.
    // Pairs 0, 1, 3, 5, 1 (mean 0.65, variance 0.04, ten pairs):
    //   LLR = 10 * (s1 - s0) * (2 * 0.65 - s0 - s1) / (2 * 0.04)
    //       = 10 * 0.014387 * 0.285613 / 0.08 = 0.5136.
    EXPECT_NEAR(sprt_llr({0, 1, 3, 5, 1}, sprt), 0.5136, 0.0005);
    // The mirrored pairs score 0.35: 10 * 0.014387 * (0.7 - 1.014387) / 0.08 = -0.5654.
    EXPECT_NEAR(sprt_llr({1, 5, 3, 1, 0}, sprt), -0.5654, 0.0005);

    // Normalized, elo1 = 5: a game's spread is sqrt(2 * 0.04) = 0.282843 and one unit of
    // normalized Elo ln(10) / 800 = 0.00287823 of it, so mu1 = 0.5 + 5 * 0.00287823 * 0.282843
    // = 0.504070; LLR = 10 * 0.004070 * (1.3 - 0.5 - 0.504070) / 0.08 = 0.1506.
    ASSERT_TRUE(sprt.parse("elo0=0 elo1=5 model=normalized", error)) << error;
    EXPECT_NEAR(sprt_llr({0, 1, 3, 5, 1}, sprt), 0.1506, 0.0005);

    // Every pair alike gives no variance to measure with: no decision either way.
    EXPECT_EQ(sprt_llr({0, 0, 5, 0, 0}, sprt), 0.0);

    for (const char* bad : {"elo0=5 elo1=0", "alpha=2", "elo1=x", "model=other", "speed=3"}) {
        SprtSettings other;
        EXPECT_FALSE(other.parse(bad, error)) << bad;
    }
}

}  // namespace
