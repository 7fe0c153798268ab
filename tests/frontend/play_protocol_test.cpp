// Playing through the protocol with the real binary: the engine's answer to a move, a whole
// game to its result line, force mode and go, resigning, and the EPD search run's refusal of a
// missing file. Every move the engine announces is checked against the legal moves of the
// game as the test keeps it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/engine_game.h"

using namespace engine_game;

namespace {

const char* const kResultLines[] = {"1-0 {", "0-1 {", "1/2-1/2 {"};

bool is_result_line(const std::string& line) {
    for (const char* r : kResultLines) {
        if (line.rfind(r, 0) == 0) return true;
    }
    return false;
}

// Reads the engine's output line by line.
class LineReader {
public:
    explicit LineReader(EngineProcess& p) : p_(p) {}

    // The next complete line, or "" (with timed_out set) when none comes in time.
    std::string next(int timeout_ms = 60000) {
        const size_t begin = p_.output().size() - p_.since_last_match().size();
        if (!p_.wait_for("\n", timeout_ms)) {
            timed_out = true;
            return "";
        }
        const size_t end = p_.output().size() - p_.since_last_match().size() - 1;
        return p_.output().substr(begin, end - begin);
    }

    // Skips lines up to a "move" line or a result line and returns it.
    std::string next_move_or_result(int timeout_ms = 60000) {
        for (;;) {
            const std::string line = next(timeout_ms);
            if (timed_out) return "";
            if (line.rfind("move ", 0) == 0 || is_result_line(line) || line == "resign")
                return line;
        }
    }

    // Sends a harmless command whose answer marks that everything before it was printed.
    std::vector<std::string> sync() {
        p_.send("name sync\n");
        std::vector<std::string> lines;
        for (;;) {
            const std::string line = next(20000);
            if (timed_out || line == "Hello sync!") return lines;
            lines.push_back(line);
        }
    }

    bool timed_out = false;

private:
    EngineProcess& p_;
};

// Plays the engine's announced move on the tracked game; fails the test when it is illegal.
void accept_engine_move(TrackedGame& game, const std::string& line) {
    ASSERT_EQ(line.rfind("move ", 0), 0u) << line;
    const std::string text = line.substr(5);
    const Move m = game.from_announced(text);
    ASSERT_NE(m, MOVE_NONE) << "illegal engine move " << text;
    game.play(m);
}

TEST(PlayProtocol, AnswersTheFirstMove) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    LineReader lines(p);
    TrackedGame game;
    p.send("new\nsd 4\ne2e4\n");
    game.play(game.from_announced("e2-e4"));
    const std::string reply = lines.next_move_or_result();
    accept_engine_move(game, reply);
    EXPECT_EQ(game.state().side, WHITE);
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(PlayProtocol, WholeGameAgainstRandomMovesEndsWithAResultLine) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    LineReader lines(p);
    TrackedGame game;
    std::mt19937 random(20240611);
    p.send("new\nsd 3\n");

    std::string result;
    for (int move = 0; move < 300 && result.empty(); ++move) {
        // The test plays White at random.
        const std::vector<Move> legal = game.legal();
        ASSERT_FALSE(legal.empty());
        const Move mine = legal[random() % legal.size()];
        game.play(mine);
        p.send(coordinate_text(mine) + "\n");

        const std::string line = lines.next_move_or_result();
        ASSERT_FALSE(lines.timed_out) << p.output();
        if (is_result_line(line)) {
            result = line;
            break;
        }
        ASSERT_NE(line, "resign");
        accept_engine_move(game, line);
        if (HasFatalFailure()) return;
        for (const std::string& after : lines.sync()) {
            if (is_result_line(after)) result = after;
        }
    }
    EXPECT_FALSE(result.empty()) << "no result after 300 moves";
    // Against random moves the engine should win, but any result line ends the game.
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(PlayProtocol, GoInForceModeTakesTheSideToMove) {
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    LineReader lines(p);
    TrackedGame game;
    p.send("new\nforce\nsd 3\ne2e4\ne7e5\n");
    game.play(game.from_announced("e2-e4"));
    game.play(game.from_announced("e7-e5"));
    // Force mode: no answer to the moves (the bitbase loader may still be printing).
    for (const std::string& line : lines.sync()) EXPECT_NE(line.rfind("move ", 0), 0u) << line;

    p.send("go\n");
    accept_engine_move(game, lines.next_move_or_result());
    ASSERT_EQ(game.state().side, BLACK);
    // The engine goes on playing White.
    const Move reply = game.legal().front();
    game.play(reply);
    p.send(coordinate_text(reply) + "\n");
    accept_engine_move(game, lines.next_move_or_result());
    EXPECT_EQ(game.state().side, BLACK);
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(PlayProtocol, ResignsAfterThreeHopelessMovesAndThenAnswersNoMove) {
    // White (the engine) has a bare king against two rooks: every search scores it far below
    // the resign value of 600. After resigning it takes the opponent's next move (one that
    // crossed the resignation) without answering it; "go" plays on.
    const char* fen = "kr6/r7/8/8/8/8/8/7K w - - 0 1";
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    LineReader lines(p);
    TrackedGame game(fen);
    p.send(std::string("setboard ") + fen + "\nsd 3\ngo\n");

    const char* black_moves[] = {"a7a6", "a6a5", "a5a4"};
    std::vector<std::string> after_each;
    for (int engine_move = 0; engine_move < 3; ++engine_move) {
        accept_engine_move(game, lines.next_move_or_result());
        if (HasFatalFailure()) return;
        std::string tail;
        for (const std::string& line : lines.sync()) tail += line + "\n";
        after_each.push_back(tail);
        Move m = MOVE_NONE;
        for (Move legal : game.legal()) {
            if (coordinate_text(legal) == black_moves[engine_move]) m = legal;
        }
        ASSERT_NE(m, MOVE_NONE);
        game.play(m);
        p.send(std::string(black_moves[engine_move]) + "\n");
    }
    EXPECT_EQ(count_of(after_each[0], "resign"), 0);
    EXPECT_EQ(count_of(after_each[1], "resign"), 0);
    EXPECT_EQ(count_of(after_each[2], "resign\n"), 1);

    // The move after the resignation: taken (no refusal), not answered.
    std::string quiet;
    for (const std::string& line : lines.sync()) quiet += line + "\n";
    EXPECT_FALSE(lines.timed_out);
    EXPECT_EQ(count_of(quiet, "move "), 0) << quiet;
    EXPECT_EQ(count_of(quiet, "Illegal"), 0) << quiet;
    EXPECT_EQ(count_of(quiet, "Error"), 0) << quiet;

    // go: the engine moves in the position after that move, and does not resign again at once.
    p.send("go\n");
    accept_engine_move(game, lines.next_move_or_result());
    if (HasFatalFailure()) return;
    std::string tail;
    for (const std::string& line : lines.sync()) tail += line + "\n";
    EXPECT_EQ(count_of(tail, "resign"), 0);
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
}

TEST(PlayProtocol, ResignRefusesThresholdsThatAreNotPositive) {
    // Each bad value is refused and the old one kept (a missing one reads as 0); with -1000
    // every level position would count as hopeless, and the engine would resign at once.
    auto dir = engine_dir("");
    EngineProcess p(*dir);
    LineReader lines(p);
    TrackedGame game;
    p.send("resign 250\nresign -1\nresign 0\nresign\nresign -1000\nsd 2\ngo\n");
    for (int engine_move = 0; engine_move < 4; ++engine_move) {
        const std::string line = lines.next_move_or_result();
        ASSERT_NE(line, "resign");
        accept_engine_move(game, line);
        if (HasFatalFailure()) return;
        const Move reply = game.legal().front();
        game.play(reply);
        p.send(coordinate_text(reply) + "\n");
    }
    lines.sync();
    p.send("quit\n");
    EXPECT_EQ(p.wait_exit(), 0);
    const std::string out = p.output();
    for (const char* value : {"-1", "0", "-1000"}) {
        EXPECT_TRUE(contains(out, std::string("Error (resign takes a positive number of "
                                              "centipawns): ") + value + "; the value stays 250\n"))
            << value << "\n" << out;
    }
    EXPECT_EQ(count_of(out, "Error (resign takes"), 4);
    EXPECT_FALSE(contains(out, "resign\n"));
}

TEST(PlayProtocol, SearchRunOnAMissingFile) {
    auto dir = engine_dir("");
    const EngineRun r = run_engine(*dir, "runsearch no_such_file.epd\nquit\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("epd file not found!\n"), std::string::npos) << r.output;
}

}  // namespace
