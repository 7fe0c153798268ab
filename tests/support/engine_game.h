// Playing against the real engine through the protocol: the game kept on the test's side (to
// check that every move the engine announces is legal), the reading of "move" lines, and an
// engine driven through the handshake and a game line by line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/rules.h"
#include "support/test_support.h"

namespace engine_game {

using rules_test::coordinate_text;

// The game as the test sees it, independent of the engine process.
class TrackedGame {
public:
    explicit TrackedGame(const char* fen = start_fen) : s_(make_state(fen)) {}

    SearchState& state() { return *s_; }

    std::vector<Move> legal() { return rules_test::legal_moves(*s_); }

    // The legal move whose announced text ("Ng1-f3", "e7xd8=Q") is `text`, or 0.
    Move from_announced(const std::string& text) { return rules_test::find_legal_move(*s_, text); }

    void play(Move m) { make_move(*s_, m); }

private:
    std::unique_ptr<SearchState> s_;
};

// Waits for the next line that starts with "move " and returns the move's text, or "" when
// none comes within the time.
inline std::string next_move_line(EngineProcess& p, int timeout_ms = 60000) {
    for (;;) {
        if (!p.wait_for("move ", timeout_ms)) return "";
        const size_t start = p.output().size() - p.since_last_match().size();
        const size_t line_start = start - 5;
        if (line_start != 0 && p.output()[line_start - 1] != '\n') continue;
        if (!p.wait_for("\n", timeout_ms)) return "";
        const size_t end = p.output().find('\n', start);
        return p.output().substr(start, end - start);
    }
}

// The engine in a working directory after the handshake, read line by line. `startup` holds
// everything printed up to "feature done=1", which waits for the bitbase loader.
struct XboardEngine {
    std::unique_ptr<EngineProcess> process;
    std::string startup;
    bool ready = false;
    int move_timeout_ms;

    explicit XboardEngine(const TempDir& dir, int move_timeout = 20000);
    void send(const std::string& line) { process->send(line + "\n"); }
    // The next line starting with `prefix` (without it), "" when none comes.
    std::string line_starting(const std::string& prefix);
    // The engine's next move, or "" when a result line (the game is over: `game_over` is set),
    // another line that means no move is coming, or nothing comes.
    std::string next_move(bool& game_over);
    // "quit"; the exit code, -1 when the engine does not end.
    int quit();
};

}  // namespace engine_game
