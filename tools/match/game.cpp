/*
 * Plays one game between two engines and records how it ended. play_game sets up the opening on
 * its own board, readies both engines, then loops: the side to move gets its turn, lines from both
 * engines are read until it moves, and the move passes the time and legality checks before it is
 * recorded. The board decides legality and the end of the game, so an engine's claim or refusal
 * never overrides it. GameState ties board, move lists and clocks to the caller's GameResult,
 * which the helpers fill as the game goes on.
 */
#include "game.h"

#include <algorithm>
#include <cstdlib>

#include "eval/eval.h"
#include "rules.h"

namespace {

constexpr int FOUR_MEN = 4;
constexpr int ABORT_POLL_MS = 250;   // how often a waiting game looks at the abort flag

const char* result_for_winner(int side) { return side == WHITE ? "1-0" : "0-1"; }
const char* colour_name(int side) { return side == WHITE ? "White" : "Black"; }

// The game under way: the board, the record and the clocks.
struct GameState {
    Board board;
    // A reference to the caller's result, so moves recorded before a forfeit or an abort are still
    // there when play_game returns.
    GameResult& out;
    std::vector<std::string> coordinates, san;
    int64_t clock[2] = {0, 0};
    // Counted under a clock only and without opening moves; it decides when the next period's time
    // is added.
    int moves_made[2] = {0, 0};
    int start_ply = 0;   // plies before the opening (the FEN's move number)

    explicit GameState(GameResult& r) : out(r) {}
};

void finish(GameResult& out, const std::string& result, const std::string& reason) {
    out.result = result;
    out.reason = reason;
}

// The side named here loses and its engine is marked for a restart. The transcript is copied at
// once, so the report keeps the lines that led to the failure.
void forfeit(GameResult& out, Engine* engines[2], int side, Forfeit kind, const std::string& why) {
    finish(out, result_for_winner(1 - side), std::string(colour_name(side)) + " " + why);
    out.forfeit = kind;
    out.forfeit_side = side;
    out.restart[side] = true;
    out.detail = engines[side]->name() + " (" + colour_name(side) + ") " + why + "; last lines:\n" +
                 engines[side]->transcript();
}

// The end by rule after the last move, if any.
bool rule_end(GameState& g) {
    // The board already has the last move on it, so the side to move is the one mated or
    // stalemated and the winner of a mate is the other side.
    switch (g.board.status()) {
    case RuleStatus::ONGOING: return false;
    case RuleStatus::CHECKMATE:
        finish(g.out, result_for_winner(1 - g.board.side_to_move()),
               std::string(colour_name(1 - g.board.side_to_move())) + " mates");
        return true;
    case RuleStatus::STALEMATE: finish(g.out, "1/2-1/2", "Draw by stalemate"); return true;
    case RuleStatus::REPETITION: finish(g.out, "1/2-1/2", "Draw by repetition"); return true;
    case RuleStatus::FIFTY_MOVES: finish(g.out, "1/2-1/2", "Draw by fifty moves rule"); return true;
    case RuleStatus::NO_MATERIAL: finish(g.out, "1/2-1/2", "Draw by insufficient material"); return true;
    }
    return false;
}

// Adjudication after the last move: bitbases, agreed resignation, agreed draw, length.
bool adjudicated(GameState& g, const Adjudication& a) {
    const auto& moves = g.out.moves;
    const int ply = int(moves.size());
    if (a.bitbases && g.board.men() <= FOUR_MEN && !g.board.castling_rights()) {
        int value = 0;
        // The value is from the side to move: above zero with Black to move gives "0-1". A failed
        // probe falls through to the score rules below.
        if (probe_position(g.board.state(), value)) {
            const int side = g.board.side_to_move();
            if (value == 0) finish(g.out, "1/2-1/2", "Draw by bitbase adjudication");
            else finish(g.out, result_for_winner(value > 0 ? side : 1 - side),
                        std::string(colour_name(value > 0 ? side : 1 - side)) +
                            " wins by bitbase adjudication");
            return true;
        }
    }
    // The last n moves of both engines, all with scores and none from the opening.
    auto last_scores = [&](int n, std::vector<const MoveRecord*>& out) {
        // n moves of each engine are 2n plies: with n = 3 and ply = 10, entries 4 to 9 are looked
        // at. A false return can leave some of them in the output vector.
        if (n <= 0 || ply < 2 * n) return false;
        for (int i = ply - 2 * n; i < ply; ++i) {
            if (moves[i].book || !moves[i].has_score) return false;
            out.push_back(&moves[i]);
        }
        return true;
    };
    std::vector<const MoveRecord*> recent;
    if (a.resign_moves > 0 && last_scores(a.resign_moves, recent)) {
        // recent alternates between the engines; the last entry is the side that just moved.
        const int last_mover = 1 - g.board.side_to_move();
        for (int loser : {WHITE, BLACK}) {
            bool agreed = true;
            for (size_t i = 0; i < recent.size() && agreed; ++i) {
                // The window has an even length, so odd indices belong to the side that just
                // moved: with four entries these are 1 and 3, and 0 and 2 are the opponent's.
                const int mover = (i % 2 == recent.size() % 2) ? 1 - last_mover : last_mover;
                const int score = recent[i]->score;
                // Each score is from its own engine's side, so both must see the same outcome.
                // With resign_score 500, the loser's scores must all be -500 or lower and the
                // winner's all 500 or higher; one score outside that blocks the adjudication.
                agreed = mover == loser ? score <= -a.resign_score : score >= a.resign_score;
            }
            if (agreed) {
                finish(g.out, result_for_winner(1 - loser),
                       std::string(colour_name(1 - loser)) + " wins by adjudication");
                return true;
            }
        }
    }
    // The resignation test may have left entries here, complete or partial, and the draw test must
    // see its own window alone.
    recent.clear();
    // Full moves including those before the opening position: start_ply 20 and 41 recorded plies
    // give 61 / 2 = 30.
    const int moves_played = (g.start_ply + ply) / 2;
    if (a.draw_moves > 0 && moves_played >= a.draw_move_number && last_scores(a.draw_moves, recent) &&
        std::all_of(recent.begin(), recent.end(),
                    [&](const MoveRecord* m) { return std::abs(m->score) <= a.draw_score; })) {
        finish(g.out, "1/2-1/2", "Draw by adjudication");
        return true;
    }
    // The undo stack of the board bounds a game as well.
    if ((a.max_moves > 0 && ply >= 2 * a.max_moves) || g.start_ply + ply >= MAX_GAME_PLY - 2) {
        finish(g.out, "1/2-1/2", "Draw by maximum length");
        return true;
    }
    return false;
}

// The time the mover may think before it forfeits, from the moment its turn began.
int64_t allowed_ms(const GameState& g, const GameSettings& s, int side) {
    // Node and depth limits have no clock, so their allowance only feeds the hang deadline; no
    // time forfeit is checked for them.
    switch (s.tc.kind) {
    case TimeControl::Kind::CLOCK: return g.clock[side];
    case TimeControl::Kind::MOVE_TIME: return s.tc.move_ms;
    default: return s.no_clock_limit_ms;
    }
}

// The SAN is made before the move is played because it depends on the position the move starts
// from. The two text lists grow in step with out.moves, which the engines rely on when they are
// sent the moves.
void record_move(GameState& g, Move m, const MoveRecord& info) {
    MoveRecord r = info;
    r.san = g.board.san(m);
    r.coordinates = Board::coordinates(m);
    g.coordinates.push_back(r.coordinates);
    g.san.push_back(r.san);
    g.out.moves.push_back(r);
    g.board.play(m);
}

}  // namespace

const char* forfeit_name(Forfeit f) {
    switch (f) {
    case Forfeit::NONE: return "none";
    case Forfeit::ILLEGAL_MOVE: return "illegal move";
    case Forfeit::TIME: return "time forfeit";
    case Forfeit::CRASH: return "crash";
    case Forfeit::HANG: return "hang";
    case Forfeit::FALSE_CLAIM: return "false claim";
    case Forfeit::REFUSED_MOVE: return "refused a legal move";
    case Forfeit::START: return "failed to start";
    }
    return "?";
}

// Returns false only when the opening cannot be set up. Forfeits, crashes and an abort are results
// like any other: they return true with the details in out.
bool play_game(Engine* engines[2], const Opening& opening, const GameSettings& s,
               GameResult& out, std::string& error) {
    out = GameResult{};
    GameState g(out);
    if (!opening.fen.empty() && !g.board.set_fen(opening.fen)) {
        error = "opening FEN refused: " + opening.fen;
        return false;
    }
    // Read before the opening moves are played: those go into out.moves, and start_ply + ply would
    // count them twice otherwise.
    g.start_ply = g.board.state().history_len;
    for (const std::string& text : opening.moves) {
        const Move m = g.board.parse_move(text);
        if (!m) {
            error = "opening move " + text + " is not legal";
            return false;
        }
        MoveRecord book;
        book.book = true;
        record_move(g, m, book);
    }
    // An opening can itself end the game, and then neither engine is touched.
    if (rule_end(g)) return true;

    // 1. Both engines get ready; one that cannot has forfeited.
    for (int side : {WHITE, BLACK}) {
        std::string why;
        if (s.resume) {
            // Here the engines must already hold the opening's moves, so they are told the count
            // instead of being given a new game.
            engines[side]->resume(opening.fen, s.tc, opening.moves.size());
        } else if (!engines[side]->new_game(opening.fen, s.tc, s.start_timeout_ms, why)) {
            forfeit(out, engines, side, engines[side]->alive() ? Forfeit::HANG : Forfeit::CRASH,
                    "was not ready for the game: " + why);
            return true;
        }
        g.clock[side] = s.tc.base_ms;
        out.time_given[side] = s.tc.kind == TimeControl::Kind::CLOCK ? s.tc.base_ms : 0;
    }

    // 2. Turn after turn until the game ends.
    int64_t turn_ready = 0;   // when the last move arrived: the runner's work runs from there
    for (;;) {
        const int side = g.board.side_to_move();
        Engine& mover = *engines[side];
        Engine& other = *engines[1 - side];
        // Sent before the start time is taken, so the runner's own work on the turn is not charged
        // to the engine.
        mover.begin_turn(g.coordinates, g.san, side, g.clock[side], g.clock[1 - side]);
        const int64_t started = clock_ms();
        // Zero on the first turn, when there is no earlier move to measure from.
        if (turn_ready) {
            const int64_t overhead = started - turn_ready;
            out.overhead_total_ms += overhead;
            out.overhead_max_ms = std::max(out.overhead_max_ms, overhead);
            ++out.overhead_count;
        }
        const int64_t allowed = allowed_ms(g, s, side);
        // A fixed move time gets a quarter of itself if that is more than the set margin: 1000 ms
        // per move with margin_ms 100 allows 250 ms.
        const int64_t margin = s.tc.kind == TimeControl::Kind::MOVE_TIME
                                   ? std::max<int64_t>(s.margin_ms, s.tc.move_ms / 4)
                                   : s.margin_ms;
        // Lies hang_ms beyond the limit for a time forfeit, so a late move can still arrive and be
        // reported as a loss on time instead of a hang.
        const int64_t deadline = started + allowed + margin + s.hang_ms;

        // 2a. Lines from both engines until the mover moves; the idle one may claim, resign
        //     or refuse the move it was given.
        std::string move_text;
        int64_t elapsed = 0;
        for (;;) {
            ChildProcess* both[2] = {&mover.process(), &other.process()};
            // Waits in short slices so that an abort is noticed during a long think. The result is
            // 0 for the mover, 1 for the other engine and negative when nothing came.
            const int who = wait_any(both, 2, std::min(deadline, clock_ms() + ABORT_POLL_MS));
            if (s.abort && s.abort->load()) {
                finish(out, "*", "Abandoned");
                out.restart = {true, true};
                return true;
            }
            if (who < 0 && clock_ms() < deadline) continue;
            if (who < 0) {
                elapsed = clock_ms() - started;
                forfeit(out, engines, side, Forfeit::HANG,
                        "hangs: no move after " + std::to_string(elapsed) + " ms");
                return true;
            }
            Engine& speaker = who == 0 ? mover : other;
            const int speaker_side = who == 0 ? side : 1 - side;
            std::string line;
            // The deadline is the present moment, so this does not wait. Without a line, the loop
            // resumes waiting unless the output has ended.
            if (!speaker.process().read_line(line, clock_ms())) {
                if (!speaker.process().ended()) continue;
                forfeit(out, engines, speaker_side, Forfeit::CRASH, "exits (its output ended)");
                // If the idle engine exits, the mover is still searching for a game that is over,
                // so it needs a restart too.
                out.restart[1 - speaker_side] = out.restart[1 - speaker_side] || engines[1 - speaker_side]->thinking();
                return true;
            }
            const EngineEvent event = speaker.parse_line(line);
            const int64_t now = clock_ms();
            switch (event.kind) {
            case EngineEvent::Kind::MOVE:
                // A move from the engine that is not on turn is ignored.
                if (who == 0) {
                    move_text = event.text;
                    elapsed = now - started;
                }
                break;
            case EngineEvent::Kind::RESIGN:
                finish(out, result_for_winner(1 - speaker_side),
                       std::string(colour_name(speaker_side)) + " resigns");
                out.restart[side] = who != 0;   // the mover is still thinking
                return true;
            case EngineEvent::Kind::CLAIM:
                // A claim before the engine's first move is the last game's result line.
                if (!speaker.has_moved()) break;
                // The game is on by our rules, so only a claim of its own loss holds.
                if (event.text == result_for_winner(1 - speaker_side)) {
                    finish(out, event.text, std::string(colour_name(speaker_side)) + " resigns");
                    out.restart[side] = who != 0;
                } else {
                    forfeit(out, engines, speaker_side, Forfeit::FALSE_CLAIM,
                            "claims " + event.text + " falsely");
                    // forfeit() marked the speaker; this adds the mover, which is still thinking
                    // if the idle engine made the claim.
                    out.restart[side] = true;
                }
                return true;
            case EngineEvent::Kind::REFUSAL:
                forfeit(out, engines, speaker_side, Forfeit::REFUSED_MOVE,
                        "refuses a legal move: " + line);
                out.restart[side] = true;
                return true;
            default:
                break;
            }
            if (!move_text.empty() || (who == 0 && event.kind == EngineEvent::Kind::MOVE)) break;
        }
        turn_ready = clock_ms();

        // 2b. The clock, then the move.
        if (s.tc.kind == TimeControl::Kind::CLOCK || s.tc.kind == TimeControl::Kind::MOVE_TIME) {
            // Checked before legality, so a move that is both late and illegal counts as a loss on
            // time.
            if (elapsed > allowed + margin) {
                forfeit(out, engines, side, Forfeit::TIME,
                        "loses on time: " + std::to_string(elapsed) + " ms of " +
                            std::to_string(allowed) + " ms");
                return true;
            }
        }
        const Move m = g.board.parse_move(move_text);
        if (!m) {
            forfeit(out, engines, side, Forfeit::ILLEGAL_MOVE, "plays an illegal move: " + move_text);
            return true;
        }
        out.time_used[side] += elapsed;
        if (s.tc.kind == TimeControl::Kind::CLOCK) {
            // Lateness within the margin costs the engine what it had, not the game.
            g.clock[side] = std::max<int64_t>(0, g.clock[side] - elapsed) + s.tc.increment_ms;
            out.time_given[side] += s.tc.increment_ms;
            ++g.moves_made[side];
            // With 40 moves per period, base time is added after moves 40, 80 and so on, on top of
            // what is left. Zero moves means a single period, and testing it first avoids a
            // division by zero.
            if (s.tc.moves && g.moves_made[side] % s.tc.moves == 0) {
                g.clock[side] += s.tc.base_ms;
                out.time_given[side] += s.tc.base_ms;
            }
        }
        MoveRecord info;
        info.depth = mover.depth;
        info.score = mover.score;
        info.has_score = mover.has_score;
        info.ms = elapsed;
        record_move(g, m, info);
        mover.own_move_played();
        // The rules come first, so a mate or stalemate on the board is never reported as an
        // adjudication.
        if (rule_end(g) || adjudicated(g, s.adjudication)) {
            // The other engine gets no further turn, so this is how it learns the final move.
            other.catch_up(g.coordinates, g.san);
            return true;
        }
    }
}
