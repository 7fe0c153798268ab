// Match statistics: Elo from a score, its 95 % interval and the likelihood of superiority,
// and the sequential probability ratio test on game pairs (pentanomial model).
#pragma once

#include <array>
#include <string>

// Game pairs (the same opening with colours swapped) by the first engine's points in the
// pair: 0, 0.5, 1, 1.5, 2.
using Pentanomial = std::array<int, 5>;

// A number with `decimals` digits after the point, and the same with its sign always shown.
std::string fixed(double value, int decimals);
std::string signed_fixed(double value, int decimals);

// Logistic Elo difference of a score fraction in (0, 1).
double elo_from_score(double score);
// Score fraction of a logistic Elo difference.
double score_from_elo(double elo);
// Likelihood that the first engine is the stronger, from wins and losses.
double likelihood_of_superiority(int wins, int losses);

struct EloEstimate {
    double score = 0.5;     // mean points per game
    double elo = 0;
    double low = 0, high = 0;   // 95 % interval of the Elo difference
    double pair_variance = 0;   // of a pair's mean points per game
    int pairs = 0;
};
// From the pair counts (normal approximation of the mean pair score).
EloEstimate estimate_from_pairs(const Pentanomial& pairs);

enum class EloModel { LOGISTIC, NORMALIZED };

struct SprtSettings {
    bool enabled = false;
    double elo0 = 0, elo1 = 10, alpha = 0.05, beta = 0.05;
    EloModel model = EloModel::LOGISTIC;
    // "elo0=0 elo1=10 alpha=0.05 beta=0.05 model=logistic"; false with error on bad words.
    bool parse(const std::string& text, std::string& error);
    double lower_bound() const;   // accept H0 at or below
    double upper_bound() const;   // accept H1 at or above
    std::string describe() const;
};

// Log-likelihood ratio of H1 against H0 for the pairs so far (0 while all pairs scored the
// same, when the variance gives no measure).
double sprt_llr(const Pentanomial& pairs, const SprtSettings& sprt);
