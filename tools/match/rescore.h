// The result of a two-engine test played in several runs (stopped and started again with
// other seeds): the games of the runs' PGN files scored together, with the pairs and the
// SPRT over all of them, as if one run had played them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "stats.h"

struct RescoreResult {
    std::string first, second;   // first: White of the first file's first game
    int wins = 0, draws = 0, losses = 0;   // the first engine's
    Pentanomial pairs{0, 0, 0, 0, 0};
    int unpaired = 0;            // finished games whose partner is missing or unfinished
    std::string error;
};

// Reads the games of each PGN text; rounds 2k-1 and 2k of one text are a pair (one opening,
// colours swapped), as the runner plays them. Unfinished games ("*") are left out. False with
// an error when a game is malformed or has a player other than the two engines.
bool rescore_pgn(const std::vector<std::string>& texts, RescoreResult& result);

void print_rescore(const RescoreResult& result, const SprtSettings& sprt, std::ostream& out);
