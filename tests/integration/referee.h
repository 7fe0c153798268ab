// A small referee for games between two xboard engines: it relays the moves, keeps the
// clocks, tracks the position with the engine's own rules, and fails on any refused or
// illegal move, time forfeit or crash.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "position/position.h"
#include "support/test_support.h"

// One engine process seen through the protocol.
struct Player {
    std::string name;
    bool tarnwel = false;
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<EngineProcess> process;
    std::vector<std::string> transcript;   // every line received
    int clock_ms = 0;                      // kept by the referee
    bool needs_go = false;                 // in force mode: "go" after the next relayed move

    void send(const std::string& line);    // one command line (newline added)
    // Waits for the engine's next "move ..." line. Returns the text after "move ", or "" on
    // timeout or exit. `refused` is set when the engine reports an illegal move or an unknown
    // command meanwhile, `resigned` on "resign".
    std::string wait_move(int timeout_ms, bool& refused, bool& resigned);
    // Reads lines until one contains needle (true) or the time runs out (false).
    bool wait_line(const std::string& needle, int timeout_ms);
    // Reads what arrives within wait_ms; true when a line refused a move or a command.
    bool refused_within(int wait_ms);
    std::string tail(int lines = 20) const;
};

// Tarnwel in a temporary working directory with the default personality and extra settings.
std::unique_ptr<Player> start_tarnwel(const std::string& extra_ini = "");
std::unique_ptr<Player> start_fairymax();
// "xboard", "protover 2", waiting for "feature done=1", then "new" and the clock settings.
void prepare(Player& p, const std::string& clock_commands);

// Converts an engine's move text (e2e4, e7e8q, Ng1-f3, e7xd8=Q, Ke1-g1) to coordinates.
std::string to_coordinates(const std::string& text);
// The legal move of s with these coordinates, or 0.
Move find_legal_move(SearchState& s, const std::string& coordinates);

// Sets up `fen` on fairymax through edit mode (it has no setboard); the FEN must have White to
// move, no castling rights and no en-passant square. Leaves it in force mode.
void fairymax_setup(Player& p, const std::string& fen);

struct GameOptions {
    bool send_clock = true;      // "time"/"otim" before each relayed move, as xboard does
    int fixed_move_ms = 0;       // when not 0: a fixed budget per move instead of the clock
    int increment_ms = 0;
    int max_plies = 120;         // then the referee stops the game (not a failure)
    int stop_after = -1;         // >= 0: return after this many plies, both engines idle
    int move_margin_ms = 2000;   // grace before a late move counts as a time forfeit
};

struct GameRecord {
    std::vector<std::string> moves;   // coordinates, as played
    std::string end;                  // how it ended
    bool failed = false;
    std::string failure;
    int tarnwel_moves = 0;
};

// Plays on from the position in `board`, which both engines hold. The side to move's engine
// is told "go" (with the clock) first; a player with needs_go gets "go" after the first move
// relayed to it. With stop_after, the move that reaches it is relayed in force mode so both
// engines are idle on return.
GameRecord play(Player& white, Player& black, SearchState& board, const GameOptions& options);
