// Shared by the protocol tests that play: the game kept on the test's side (to check that
// every move the engine announces is legal), and the reading of "move" lines.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "movegen/movegen.h"
#include "support/test_support.h"

namespace engine_game {

// The game as the test sees it, independent of the engine process.
class TrackedGame {
public:
    explicit TrackedGame(const char* fen = start_fen) : s_(make_state(fen)) {}

    SearchState& state() { return *s_; }

    std::vector<Move> legal() {
        SearchState& s = *s_;
        PlyFrame& f = *s.frame;
        f.move_count = 0;
        generate_captures(s);
        generate_quiets(s);
        const std::vector<Move> pseudo(f.moves, f.moves + f.move_count);
        std::vector<Move> out;
        for (Move m : pseudo) {
            make_move(s, m);
            if (!square_attacked(s, s.side, king_square(s, s.other_side))) out.push_back(m);
            unmake_move(s);
        }
        return out;
    }

    // The legal move whose announced text ("Ng1-f3", "e7xd8=Q") is `text`, or 0.
    Move from_announced(const std::string& text) {
        for (Move m : legal()) {
            char buf[8];
            move_to_string(m, buf);
            if (text == buf) return m;
        }
        return MOVE_NONE;
    }

    void play(Move m) { make_move(*s_, m); }

private:
    std::unique_ptr<SearchState> s_;
};

// Coordinate text of a move, as a front end sends it ("e2e4", "e7e8q").
inline std::string coordinate_text(Move m) {
    std::string t;
    t += char('a' + file_of(move_from(m)));
    t += char('1' + rank_of(move_from(m)));
    t += char('a' + file_of(move_to(m)));
    t += char('1' + rank_of(move_to(m)));
    if (move_promotion(m)) t += "_kqrbnp"[code_kind[move_promotion(m)]];
    return t;
}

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

}  // namespace engine_game
