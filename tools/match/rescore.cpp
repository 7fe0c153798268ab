/*
 * Scores the games of several PGN texts as one match between two engines and prints the totals,
 * Elo and SPRT figures. Each text is cut into tag sets, one per game; the very first game fixes
 * who the first engine is, and every later result is turned to that engine's side. Wins, draws,
 * losses and pair counts add up over all texts, but partners are looked up by round number inside
 * one text, since each run numbers its rounds from 1. Printing works from those sums alone.
 */
#include "rescore.h"

#include <map>
#include <sstream>

namespace {

struct GameTags {
    int round = 0;
    std::string white, black, result;
};

// The value of a tag line `[Name "value"]`, or false when the line is another tag.
bool tag_value(const std::string& line, const std::string& name, std::string& value) {
    // For the name Round the head is eight characters long, so `[Round "12"]` yields the text from
    // index 8 up to the quote at index 10.
    const std::string head = "[" + name + " \"";
    if (line.rfind(head, 0) != 0) return false;
    const size_t end = line.find('"', head.size());
    if (end == std::string::npos) return false;
    value = line.substr(head.size(), end - head.size());
    return true;
}

// An Event tag opens a new game, so it has to precede the game's other tags; lines ahead of the
// first one are skipped.
std::vector<GameTags> read_games(const std::string& text) {
    std::vector<GameTags> games;
    std::istringstream in(text);
    std::string line, value;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (tag_value(line, "Event", value)) games.emplace_back();
        if (games.empty()) continue;
        GameTags& g = games.back();
        // atoi gives 0 for text such as "?", which rescore_pgn then refuses as a missing round.
        if (tag_value(line, "Round", value)) g.round = std::atoi(value.c_str());
        else if (tag_value(line, "White", value)) g.white = value;
        else if (tag_value(line, "Black", value)) g.black = value;
        else if (tag_value(line, "Result", value)) g.result = value;
    }
    return games;
}

}  // namespace

bool rescore_pgn(const std::vector<std::string>& texts, RescoreResult& r) {
    r = RescoreResult{};
    for (size_t t = 0; t < texts.size(); ++t) {
        // The first engine's points by round.
        std::map<int, double> points;
        for (const GameTags& g : read_games(texts[t])) {
            if (g.round < 1 || g.white.empty() || g.black.empty() || g.result.empty()) {
                r.error = "file " + std::to_string(t + 1) + ": a game without round, players or result";
                return false;
            }
            if (r.first.empty()) {
                r.first = g.white;
                r.second = g.black;
            }
            const bool first_white = g.white == r.first && g.black == r.second;
            if (!first_white && !(g.white == r.second && g.black == r.first)) {
                r.error = "file " + std::to_string(t + 1) + ": game " + std::to_string(g.round) + " is " +
                          g.white + " - " + g.black + ", not " + r.first + " against " + r.second;
                return false;
            }
            double white_points;
            if (g.result == "1-0") white_points = 1;
            else if (g.result == "0-1") white_points = 0;
            else if (g.result == "1/2-1/2") white_points = 0.5;
            else continue;   // unfinished
            // Points are 0, 0.5 or 1, all exact in binary, so the equality tests below are
            // reliable.
            const double p = first_white ? white_points : 1 - white_points;
            points[g.round] = p;
            if (p == 1) ++r.wins;
            else if (p == 0) ++r.losses;
            else ++r.draws;
        }
        // With 1, 0.5 and 1 points in rounds 1, 2 and 3, round 1 finds round 2 and adds to
        // pairs[3]; round 2 finds its partner but adds nothing, so the pair counts once; round 3
        // misses round 4 and is unpaired.
        for (const auto& [round, p] : points) {
            const bool odd = round % 2 == 1;
            const auto partner = points.find(odd ? round + 1 : round - 1);
            if (partner == points.end()) {
                ++r.unpaired;
                continue;
            }
            if (odd) ++r.pairs[size_t(2 * (p + partner->second))];
        }
    }
    // Unfinished games set the names too, so this is reached only when no text held a game.
    if (r.first.empty()) {
        r.error = "no games";
        return false;
    }
    return true;
}

void print_rescore(const RescoreResult& r, const SprtSettings& sprt, std::ostream& out) {
    const int games = r.wins + r.draws + r.losses;
    const EloEstimate e = estimate_from_pairs(r.pairs);
    out << r.first << " vs " << r.second << ": " << games << " games";
    if (r.unpaired) out << " (" << r.unpaired << " without their pair, left out of the pairs)";
    out << ", W/D/L " << r.wins << "/" << r.draws << "/" << r.losses << ", score "
        << fixed(games ? 100.0 * (r.wins + 0.5 * r.draws) / games : 0, 1) << " %\n";
    if (e.pairs >= 2) {
        out << "  Elo " << signed_fixed(e.elo, 1) << " +- " << fixed((e.high - e.low) / 2, 1) << " (95 %: "
            << signed_fixed(e.low, 1) << " to " << signed_fixed(e.high, 1) << ")";
    } else {
        out << "  Elo: too few game pairs";
    }
    // This figure rests on single games, so games without a partner count here though not in the
    // Elo.
    out << ", LOS " << fixed(100 * likelihood_of_superiority(r.wins, r.losses), 1) << " %\n";
    out << "  pairs by " << r.first << "'s points (0, 0.5, 1, 1.5, 2): " << r.pairs[0] << " " << r.pairs[1]
        << " " << r.pairs[2] << " " << r.pairs[3] << " " << r.pairs[4] << "\n";
    if (sprt.enabled) {
        const double llr = sprt_llr(r.pairs, sprt);
        out << sprt.describe() << ": LLR " << fixed(llr, 2) << " (bounds " << fixed(sprt.lower_bound(), 2)
            << ", " << fixed(sprt.upper_bound(), 2) << "): "
            << (llr >= sprt.upper_bound()   ? "H1 accepted"
                : llr <= sprt.lower_bound() ? "H0 accepted"
                                            : "no decision yet")
            << "\n";
    }
}
