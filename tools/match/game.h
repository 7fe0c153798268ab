// One game between two running engines: the runner keeps both clocks from the moments it
// sends and receives lines, checks every move with the engine's rules core, ends the game by
// rule, by adjudication or by a forfeit, and records each move's score, depth and time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"

// Ways an engine loses a game by breaking it rather than by play.
enum class Forfeit { NONE, ILLEGAL_MOVE, TIME, CRASH, HANG, FALSE_CLAIM, REFUSED_MOVE, START };
constexpr int FORFEIT_KINDS = 8;
const char* forfeit_name(Forfeit f);

struct Adjudication {
    int resign_moves = 0;       // 0 = off: both engines agree for this many moves each ...
    int resign_score = 0;       // ... that the loser is at least this many centipawns down
    int draw_move_number = 0;   // draw adjudication once this many moves are played ...
    int draw_moves = 0;         // ... when both engines' scores stay within draw_score ...
    int draw_score = 0;         // ... for draw_moves moves each (0 = off)
    int max_moves = 0;          // a draw after this many moves (0 = off)
    bool bitbases = false;      // probe the loaded bitbases with four men or fewer
};

struct GameSettings {
    TimeControl tc;
    Adjudication adjudication;
    // Lateness forgiven before a time forfeit; a fixed time per move forgives at least a
    // quarter of it (engines look at the clock between nodes and overshoot a little).
    int margin_ms = 100;
    int hang_ms = 2000;         // further silence after which an engine counts as hung
    int no_clock_limit_ms = 60000;   // reply limit without a clock (nodes, depth)
    int start_timeout_ms = 30000;    // handshake and readiness before a game
    // The engines already hold the opening (set up through Engine::send_position and moves
    // in force mode): no new game is announced.
    bool resume = false;
    // Set from outside to abandon the game at once (result "*").
    const std::atomic<bool>* abort = nullptr;
};

// An opening: a start position and the moves played from it before the engines take over.
struct Opening {
    std::string fen;                  // "" = the standard start position
    std::vector<std::string> moves;   // in any notation the rules core reads
};

struct MoveRecord {
    std::string san;
    std::string coordinates;
    bool book = false;         // from the opening
    int depth = 0;
    int score = 0;             // centipawns from the mover's side
    bool has_score = false;
    int64_t ms = 0;            // thinking time as the runner measured it
};

struct GameResult {
    std::string result = "*";       // "1-0", "0-1", "1/2-1/2", "*"
    std::string reason;             // the PGN Termination text
    Forfeit forfeit = Forfeit::NONE;
    int forfeit_side = -1;          // colour of the engine that forfeited
    std::string detail;             // transcript of a forfeiting engine
    std::vector<MoveRecord> moves;
    std::array<int64_t, 2> time_used{0, 0};    // by colour
    std::array<int64_t, 2> time_given{0, 0};   // base and every increment and period
    int64_t overhead_max_ms = 0;    // the runner's own work between a move and the next turn
    int64_t overhead_total_ms = 0;
    int overhead_count = 0;
    // Which engine must be restarted before its next game (by colour).
    std::array<bool, 2> restart{false, false};
};

// Plays a game; engines[0] has White. Both are running; after a forfeit the guilty engine
// (and any engine left thinking) is marked for a restart. False only when the opening
// itself is not playable on our board (then nothing was played).
bool play_game(Engine* engines[2], const Opening& opening, const GameSettings& settings,
               GameResult& result, std::string& error);
