// A match or tournament: the schedule of game pairs over the openings, games played
// concurrently by worker threads, each with its own engine processes, the live progress
// line, the PGN file, the SPRT stop and the final summary.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine.h"
#include "game.h"
#include "stats.h"

enum class Schedule { GAUNTLET, ROUND_ROBIN };

struct MatchSettings {
    std::vector<EngineSetup> engines;
    Schedule schedule = Schedule::GAUNTLET;   // the first engine against each other one
    int games = 2;                  // per pairing, rounded up to whole pairs
    GameSettings game;
    std::vector<Opening> openings;  // empty: the standard start position
    int offset = 0;                 // first opening used
    bool shuffle = false;           // openings in an order drawn from seed
    unsigned seed = 0;
    int concurrency = 1;
    std::string pgn_path;           // "" = no PGN
    std::string log_path;           // every line exchanged with the engines, "" = none
    std::string event = "Tarnwel match";
    SprtSettings sprt;              // only with exactly two engines
    bool show_games = true;         // one progress line per game
};

struct PairingStats {
    int first = 0, second = 0;      // engine indices; results from the first's side
    int wins = 0, draws = 0, losses = 0;
    Pentanomial pairs{0, 0, 0, 0, 0};
    std::array<std::array<int, FORFEIT_KINDS>, 2> forfeits{};   // [first/second][kind]
};

struct EngineStats {
    int64_t moves = 0, depth_sum = 0, time_ms = 0;
    int64_t clock_used_ms = 0, clock_given_ms = 0;
    int games = 0;
};

struct MatchReport {
    std::vector<PairingStats> pairings;
    std::vector<EngineStats> engines;
    int games_played = 0, games_abandoned = 0;
    double llr = 0;
    std::string sprt_verdict;       // "H0 accepted", "H1 accepted" or ""
    int64_t overhead_max_ms = 0, overhead_total_ms = 0, overhead_count = 0;
    std::string error;
};

// Plays the match and writes progress and the summary to out. False when the match could not
// be played at all (an engine that does not start, an unusable opening).
bool run_match(const MatchSettings& settings, std::ostream& out, MatchReport& report,
               const std::atomic<bool>* abort = nullptr);
void print_summary(const MatchSettings& settings, const MatchReport& report, std::ostream& out);
// One game in PGN.
std::string pgn_text(const std::string& event, int round, const std::string& white,
                     const std::string& black, const Opening& opening, const TimeControl& tc,
                     const GameResult& game);
