/*
 * Turns game and pair counts into Elo figures and a sequential test. The pair counts become a mean
 * score and a variance, from which come both the Elo interval and the log-likelihood ratio;
 * callers compare that ratio with the two bounds of the settings. Nothing is kept between calls
 * except what parse() writes into its settings.
 */
#include "stats.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace {
constexpr double Z_95 = 1.959963984540054;   // two-sided 95 % quantile of the normal law
// A lead of this many points means odds of ten to one: score_from_elo(400) is 1 / 1.1, about
// 0.909.
constexpr double LOGISTIC_SCALE = 400.0;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string signed_fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.*f", decimals, value);
    return text;
}

// A score of 0.75 gives about +191. Scores of 0 and 1 have infinite results, so
// estimate_from_pairs clamps before calling.
double elo_from_score(double score) {
    return -LOGISTIC_SCALE * std::log10(1.0 / score - 1.0);
}

double score_from_elo(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / LOGISTIC_SCALE)); }

// Draws do not enter. 60 wins against 40 losses give erf(20 / sqrt(200)), hence about 0.977;
// without a decisive game the answer is an even 0.5 instead of 0 / 0.
double likelihood_of_superiority(int wins, int losses) {
    if (wins + losses == 0) return 0.5;
    return 0.5 * (1.0 + std::erf((wins - losses) / std::sqrt(2.0 * (wins + losses))));
}

EloEstimate estimate_from_pairs(const Pentanomial& pairs) {
    EloEstimate e;
    double sum = 0;
    for (int i = 0; i < 5; ++i) {
        e.pairs += pairs[i];
        sum += pairs[i] * (i / 4.0);
    }
    if (e.pairs == 0) return e;
    e.score = sum / e.pairs;
    double squares = 0;
    for (int i = 0; i < 5; ++i) squares += pairs[i] * (i / 4.0 - e.score) * (i / 4.0 - e.score);
    // Counts {0, 1, 2, 1, 0} give score 0.5 and variance 0.125 / 4 = 0.03125. A single pair has
    // variance 0, so callers show an interval only from two pairs on.
    e.pair_variance = squares / e.pairs;
    const double half = Z_95 * std::sqrt(e.pair_variance / e.pairs);
    // A score of 0 or 1 has no finite Elo: the interval ends are kept inside (0, 1).
    auto clamp_elo = [](double score) {
        // This edge limits the Elo to about 2400 either way.
        constexpr double edge = 1e-6;
        return elo_from_score(std::fmin(std::fmax(score, edge), 1 - edge));
    };
    e.elo = clamp_elo(e.score);
    e.low = clamp_elo(e.score - half);
    e.high = clamp_elo(e.score + half);
    return e;
}

bool SprtSettings::parse(const std::string& text, std::string& error) {
    std::stringstream ss(text);
    for (std::string word; ss >> word;) {
        const size_t eq = word.find('=');
        const std::string key = word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // An empty value also leaves end at the terminator, hence the separate test; "5x" stops at
        // the x and is refused.
        const bool numeric = !value.empty() && *end == '\0';
        if (key == "model" && (value == "logistic" || value == "normalized")) {
            model = value == "logistic" ? EloModel::LOGISTIC : EloModel::NORMALIZED;
        } else if (key == "elo0" && numeric) {
            elo0 = number;
        } else if (key == "elo1" && numeric) {
            elo1 = number;
        } else if (key == "alpha" && numeric && number > 0 && number < 1) {
            alpha = number;
        } else if (key == "beta" && numeric && number > 0 && number < 1) {
            beta = number;
        } else {
            error = "bad SPRT setting: " + word;
            return false;
        }
    }
    // Checked after the loop because words come in any order. Defaults take part: "elo0=10" alone
    // fails against the default elo1 of 10.
    if (elo1 <= elo0) {
        error = "SPRT needs elo1 > elo0";
        return false;
    }
    enabled = true;
    return true;
}

// With alpha and beta at 0.05 the bounds are ln(0.05 / 0.95) and its opposite, about -2.94 and
// +2.94.
double SprtSettings::lower_bound() const { return std::log(beta / (1 - alpha)); }
double SprtSettings::upper_bound() const { return std::log((1 - beta) / alpha); }

std::string SprtSettings::describe() const {
    std::ostringstream out;
    out << "SPRT elo0=" << elo0 << " elo1=" << elo1 << " alpha=" << alpha << " beta=" << beta
        << " (" << (model == EloModel::LOGISTIC ? "logistic" : "normalized") << " Elo, pentanomial)";
    return out.str();
}

// The ratio is positive when the score lies above the midpoint of the two hypotheses' means, and
// grows with the number of pairs.
double sprt_llr(const Pentanomial& pairs, const SprtSettings& sprt) {
    const EloEstimate e = estimate_from_pairs(pairs);
    if (e.pairs == 0 || e.pair_variance <= 0) return 0;
    // The mean pair score under each hypothesis. Normalized Elo measures the score in units of
    // its spread per game: sqrt(2) times the spread of a pair's mean.
    double mu0, mu1;
    if (sprt.model == EloModel::LOGISTIC) {
        mu0 = score_from_elo(sprt.elo0);
        mu1 = score_from_elo(sprt.elo1);
    } else {
        const double per_game = std::sqrt(2 * e.pair_variance);
        // At a spread of 0.5 per game one point is worth ln(10) / 1600 of score, the slope of
        // score_from_elo at zero.
        const double unit = std::log(10.0) / 800.0;
        mu0 = 0.5 + sprt.elo0 * unit * per_game;
        mu1 = 0.5 + sprt.elo1 * unit * per_game;
    }
    // Normal approximation of the generalized SPRT: the log-likelihood ratio of the pairs'
    // mean under two normal laws of the sample's variance.
    return e.pairs * (mu1 - mu0) * (2 * e.score - mu0 - mu1) / (2 * e.pair_variance);
}
