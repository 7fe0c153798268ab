// Engines as the runner sees them: how to start one (command, arguments, working directory,
// options, lines to send first), a table of engines known to work out of the box, the time
// controls, and one running engine spoken to over xboard protocol 2 or UCI.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "process.h"

enum class Protocol { XBOARD, UCI };

// How to start an engine. `sandbox` names a folder whose entries (but its log/ folder) are
// linked into a fresh temporary working directory for each process, so that several copies
// of an engine that writes into its folder can run at once.
struct EngineSetup {
    std::string name;
    std::vector<std::string> command;   // program and arguments
    std::string dir;                    // working directory, "" = the runner's
    std::string sandbox;
    Protocol protocol = Protocol::XBOARD;
    std::vector<std::pair<std::string, std::string>> options;   // UCI setoption / xboard option
    std::vector<std::string> init;      // lines sent after the handshake
    bool ponder = false;                // xboard: "hard" instead of "easy"
};

// Fills setup from the table of known engines ("tarnwel", "fairymax", "phalanx", "sjeng",
// "gnuchess" (as a UCI engine), "toga2", "glaurung", "stockfish"); false when unknown.
// Known engines play without book, pondering or extra threads.
bool known_engine(const std::string& key, EngineSetup& setup);
std::string known_engine_list();
// Applies one "key=value" word of an --engine argument; false with error set when invalid.
bool apply_engine_setting(EngineSetup& setup, const std::string& setting, std::string& error);

struct TimeControl {
    enum class Kind { CLOCK, MOVE_TIME, NODES, DEPTH };
    Kind kind = Kind::CLOCK;
    int moves = 0;          // moves per period of a clock; 0 = the whole game
    int64_t base_ms = 10000;
    int64_t increment_ms = 100;
    int64_t move_ms = 0;    // MOVE_TIME
    int64_t nodes = 0;      // NODES
    int depth = 0;          // DEPTH

    // "10+0.1", "40/60", "40/60+0.5", "0:30+0.2" (seconds, minutes:seconds).
    static bool parse_clock(const std::string& text, TimeControl& tc);
    // The PGN TimeControl tag value.
    std::string pgn_tag() const;
    std::string describe() const;
};

// What one output line of an engine means to the game.
struct EngineEvent {
    enum class Kind { NOTHING, MOVE, RESIGN, CLAIM, REFUSAL, INFO };
    Kind kind = Kind::NOTHING;
    std::string text;   // the move, or the claimed result ("1-0", "0-1", "1/2-1/2")
};

// A running engine. The game gives it the whole move list at each of its turns; the engine
// object sends what the protocol needs (xboard: the moves it has not seen, clock lines, "go"
// when it is not playing yet; UCI: the position and the go command).
class Engine {
public:
    explicit Engine(EngineSetup setup);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const EngineSetup& setup() const { return setup_; }
    const std::string& name() const { return setup_.name; }
    // Starts the process and completes the handshake within timeout_ms.
    bool start(int timeout_ms, std::string& error);
    // Prepares a game from fen ("" = the standard start) and waits until the engine is ready.
    bool new_game(const std::string& fen, const TimeControl& tc, int timeout_ms, std::string& error);
    // Its turn: the game's moves so far (coordinates and SAN) and both clocks.
    void begin_turn(const std::vector<std::string>& coordinates,
                    const std::vector<std::string>& san, int side, int64_t own_ms,
                    int64_t other_ms);
    // The engine's move was accepted: it now knows one more move of the game.
    void own_move_played() { ++known_moves_; ++moves_played_; thinking_ = false; }
    // Whether the engine has moved in this game. Without ping there is no telling when an
    // engine has taken in a new game, and the result line it printed on the last game's
    // final move may arrive after the new game began; it always comes before the first move.
    bool has_moved() const { return moves_played_ > 0; }
    // xboard: the moves of the game the engine has not seen, in force mode (the last move of
    // a game that ended on it, so that the engine holds the whole game).
    void catch_up(const std::vector<std::string>& coordinates, const std::vector<std::string>& san);
    // The game is over: tell the engine (xboard "result").
    void end_game(const std::string& result, const std::string& reason);
    bool thinking() const { return thinking_; }
    // Quits politely, then kills the process group.
    void stop();

    EngineEvent parse_line(const std::string& line);
    // One line to the engine as is (tests and set-ups the game does not cover).
    bool send(const std::string& line);
    // xboard: sets up fen by setboard, or by edit mode for an engine without it (White to
    // move only). False with error when the engine cannot take the position.
    bool send_position(const std::string& fen, std::string& error);
    // The engine already holds the game's first `moves` moves in force mode: the next turn
    // goes on from there instead of a new game.
    void resume(const std::string& fen, const TimeControl& tc, size_t moves);
    // Every line exchanged also goes to this function (the match log).
    std::function<void(const std::string&)> logger;
    ChildProcess& process() { return *process_; }
    bool alive() { return process_ && process_->running() && !process_->ended(); }

    // From the last thinking line of the current search: depth and score in centipawns from
    // the engine's side (mate scores as +-(100000 - plies)).
    int depth = 0;
    int score = 0;
    bool has_score = false;

    // The last lines exchanged, for reports of a failure.
    std::string transcript() const;
    void note(const std::string& direction, const std::string& line);

private:
    bool wait_for(const std::string& prefix, int64_t deadline);
    bool handshake_xboard(int64_t deadline, std::string& error);
    bool handshake_uci(int64_t deadline, std::string& error);
    bool sync(int64_t deadline);
    void parse_features(const std::string& line);
    std::string move_text(const std::string& coordinates, const std::string& san) const;
    bool prepare_sandbox(std::string& error);

    EngineSetup setup_;
    std::unique_ptr<ChildProcess> process_;
    std::string work_dir_;      // the sandbox folder, removed by stop()
    std::deque<std::string> transcript_;
    std::string start_fen_;
    TimeControl tc_;
    size_t known_moves_ = 0;    // xboard: moves of the game the engine holds
    int moves_played_ = 0;      // the engine's own moves in this game
    bool playing_ = false;      // xboard: out of force mode
    bool thinking_ = false;
    int ping_counter_ = 0;
    // xboard features.
    bool feature_setboard_ = false, feature_usermove_ = false, feature_ping_ = false;
    bool feature_san_ = false, feature_done_ = false, feature_seen_ = false;
};
