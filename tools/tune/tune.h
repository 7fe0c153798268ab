// Texel's method for the evaluation's weights: quiet positions from games, each labelled with
// its game's result, and the weights that make 1 / (1 + 10^(-K * eval / 400)) predict those
// results with the least mean squared error.
//
// extract_positions reads a PGN file and writes "FEN;result" lines (result 1, 0.5 or 0 for
// White); fit changes the global weights record (eval/weights.h) in place.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "position/position.h"

// One training position: a quiet position and the result of the game it came from.
struct TunePosition {
    std::string fen;
    float result;   // White's score: 1, 0.5 or 0
};

// ---------------------------------------------------------------------------------------------
// Extraction
// ---------------------------------------------------------------------------------------------

struct ExtractOptions {
    std::string pgn;
    std::string output;
    int skip_plies = 16;          // book-ish opening plies never sampled
    int per_game = 10;            // positions drawn from each game (fewer in short games)
    int64_t max_games = 0;        // 0: the whole file
    uint64_t seed = 1;
    int threads = 2;
};

struct ExtractSummary {
    int64_t games = 0;            // games read
    int64_t used_games = 0;       // with a result, from the start or a FEN tag, replayed legally
    int64_t sampled = 0;          // positions drawn
    int64_t in_check = 0;         // dropped: side to move in check (at the root or the leaf)
    int64_t decided = 0;          // dropped: mate found, or an ending scored outright
    int64_t written = 0;
};

// Plays through every game of the PGN file, draws up to per_game positions after skip_plies,
// makes each quiet (the leaf of the quiescence search's principal variation) and writes the
// usable ones with their game's result. False (after a message) when a file cannot be used.
bool extract_positions(const ExtractOptions& options, ExtractSummary& summary, FILE* messages);

// FEN of a position (placement, side, castling; no en passant square, clocks 0 1).
std::string position_fen(const SearchState& s);

// The leaf of the quiescence search's principal variation from s, as a FEN, or false when the
// position is not fit for tuning (in check, a mate in the line, or an ending the evaluation
// scores outright). s is unchanged afterwards.
bool quiet_leaf(SearchState& s, std::string& fen);

// ---------------------------------------------------------------------------------------------
// Data
// ---------------------------------------------------------------------------------------------

bool load_positions(const std::string& path, std::vector<TunePosition>& out, int64_t limit,
                    FILE* messages);
bool save_positions(const std::string& path, const std::vector<TunePosition>& positions,
                    FILE* messages);

// ---------------------------------------------------------------------------------------------
// The fit
// ---------------------------------------------------------------------------------------------

// White's view of the full evaluation (no hashes, side-to-move bonus included) of the position
// set up in s; false for an ending the evaluation scores outright (nothing to tune there).
bool tune_eval(SearchState& s, int& score);

// The positions in which both sides have the same piece material (queen 9, rook 5, minors 3;
// pawns may differ). Games between strong players rarely keep a piece for nothing: a side a
// piece down has mostly given it for an attack, so fitting piece values to such positions
// teaches the evaluation that pieces are worth little.
std::vector<TunePosition> balanced_positions(const std::vector<TunePosition>& positions);

// Engine tables and a personality with every scale at 100 %, as the default plays.
void tune_init();

// Mean squared error of the evaluation with the current weights (threads share the work).
double mean_error(const std::vector<TunePosition>& positions, double k, int threads);
// The K that minimises the error with the current weights.
double fit_k(const std::vector<TunePosition>& positions, int threads, FILE* messages);

struct FitOptions {
    double k = 0;                 // 0: fitted first
    int rounds = 3;               // linearisations
    int epochs = 1500;            // gradient steps per linearisation
    double rate = 1.0;            // Adam's step, in units of the weights
    int step = 4;                 // weight change of the difference quotients
    int threads = 2;
    std::vector<std::string> fields;   // fields to fit (empty: all)
    std::vector<std::string> frozen;   // fields to leave alone
    int min_count = 1000;         // weights that move fewer positions' evaluation keep their value
    // The weight whose value the fit keeps (the whole fit and K are scaled to it); no anchor
    // when empty.
    std::string anchor = "material";
    int anchor_entry = PAWN;
    int anchor_value = 100;
    std::function<void(int)> after_round;   // called with the round after each kept round
};

struct FitReport {
    double k = 0;
    double start_error = 0;
    double end_error = 0;
    int changed = 0;              // weights whose value changed
};

// Fits the global weights (eval/weights.h) to the positions. Each round measures how the
// evaluation of every position moves with each weight that can matter there (difference
// quotients, computed in `threads` processes), then runs Adam on that linear model, and
// rounds the weights; the error reported is always the real evaluation's.
FitReport fit(const std::vector<TunePosition>& positions, const FitOptions& options,
              FILE* messages);
