// Games against Fairy-Max, an xboard engine no one here wrote, through the match runner's
// library: every move must be accepted by both engines, the clocks are the runner's, and the
// game commands a front end uses mid-game (take-backs, set-up, force, go, pondering,
// analysis) must keep both engines in step. The plain clock games are the runner's real
// match test (tests/tools/match).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "game.h"
#include "support/test_support.h"

namespace {

constexpr int LINE_WAIT_MS = 5000;
constexpr int QUIET_MS = 300;

// Tarnwel in a temporary working directory with the default personality and extra settings.
struct TarnwelDir {
    std::unique_ptr<TempDir> dir;
    EngineSetup engine;

    explicit TarnwelDir(const std::string& extra_ini = "") {
        dir = engine_dir("personality default\nht 16\n" + extra_ini);
        dir->make_dir("personality");
        std::filesystem::copy_file(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per",
                                   dir->file("personality/default.per"));
        engine.name = "Tarnwel";
        engine.command = {TARNWEL_BINARY};
        engine.dir = dir->path();
    }
};

EngineSetup fairymax_engine() {
    EngineSetup engine;
    known_engine("fairymax", engine);
    return engine;
}

void start(Engine& e) {
    std::string error;
    ASSERT_TRUE(e.start(30000, error)) << error;
}

// Reads the engine's lines until one matches (true) or the time runs out.
bool wait_line(Engine& e, const std::function<bool(const std::string&)>& wanted, int timeout_ms) {
    const int64_t deadline = clock_ms() + timeout_ms;
    for (std::string line; e.process().read_line(line, deadline);) {
        e.note("<", line);
        if (wanted(line)) return true;
    }
    return false;
}

bool refusal(const std::string& line) {
    return line.rfind("Illegal move", 0) == 0 || line.rfind("Error (", 0) == 0;
}

// Nothing the engine says within a short wait refuses a move or a command.
void expect_no_refusal(Engine& e) {
    EXPECT_FALSE(wait_line(e, refusal, QUIET_MS)) << e.transcript();
}

bool thinking_line(const std::string& line) {
    static const std::regex pattern(R"(^\d+ -?\d+ \d+ \d+ .*)");
    return std::regex_match(line, pattern);
}

GameSettings one_second_a_move(int max_moves) {
    GameSettings s;
    s.tc.kind = TimeControl::Kind::MOVE_TIME;
    s.tc.move_ms = 1000;
    // The game commands are under test here, not the clock: a loaded machine may hold an
    // engine up for seconds.
    s.margin_ms = 10000;
    s.adjudication.max_moves = max_moves;
    return s;
}

GameResult play(Engine& white, Engine& black, const Opening& opening, const GameSettings& s) {
    Engine* engines[2] = {&white, &black};
    GameResult result;
    std::string error;
    EXPECT_TRUE(play_game(engines, opening, s, result, error)) << error;
    EXPECT_EQ(result.forfeit, Forfeit::NONE) << result.reason << "\n" << result.detail;
    return result;
}

// Tarnwel quits cleanly when asked.
void expect_clean_quit(Engine& tarnwel) {
    tarnwel.send("quit");
    EXPECT_EQ(tarnwel.process().wait_exit(10000), 0) << tarnwel.transcript();
}

}  // namespace

TEST(Games, PonderingWithTheMoveArrivingDuringThePonderSearch) {
    TarnwelDir dir("hard\n");
    dir.engine.ponder = true;
    Engine tarnwel(dir.engine), fairymax(fairymax_engine());
    int ponder_lines = 0;
    tarnwel.logger = [&](const std::string& line) {
        if (line.rfind("Tarnwel < pondering", 0) == 0) ++ponder_lines;
    };
    start(tarnwel);
    start(fairymax);
    const GameResult game = play(tarnwel, fairymax, Opening{}, one_second_a_move(20));
    const int tarnwel_moves = int(game.moves.size() + 1) / 2;
    // Every Tarnwel move but a final one is followed by a ponder search, which the
    // opponent's move interrupts.
    EXPECT_GE(ponder_lines, tarnwel_moves - 2) << tarnwel.transcript();
    EXPECT_GT(tarnwel_moves, 5);
    expect_clean_quit(tarnwel);
}

TEST(Games, TakeBacksSetUpForceGoAndAnalysis) {
    TarnwelDir dir;
    Engine tarnwel(dir.engine), fairymax(fairymax_engine());
    start(tarnwel);
    start(fairymax);

    // Twelve plies, then both engines idle.
    GameResult game = play(tarnwel, fairymax, Opening{}, one_second_a_move(6));
    ASSERT_EQ(game.moves.size(), 12u) << game.reason;

    // Take back three plies on both sides, then go on with Black to move.
    for (Engine* e : {&tarnwel, &fairymax}) {
        e->send("force");
        e->send("undo");
        e->send("remove");
    }
    expect_no_refusal(tarnwel);
    expect_no_refusal(fairymax);
    Opening so_far;
    for (int i = 0; i < 9; ++i) so_far.moves.push_back(game.moves[size_t(i)].coordinates);
    GameSettings resume = one_second_a_move(9);
    resume.resume = true;
    game = play(tarnwel, fairymax, so_far, resume);
    EXPECT_EQ(game.moves.size(), 18u) << game.reason;

    // A new position in mid-game: Tarnwel by setboard, Fairy-Max by edit mode.
    const std::string fen = "r4rk1/pp3ppp/2n1bq2/3p4/3P4/2PB1N2/P4PPP/R2Q1RK1 w - - 0 20";
    std::string error;
    for (Engine* e : {&tarnwel, &fairymax}) {
        e->send("force");
        ASSERT_TRUE(e->send_position(fen, error)) << error;
    }
    fairymax.send("st 1");
    expect_no_refusal(tarnwel);
    expect_no_refusal(fairymax);
    resume.adjudication.max_moves = 20;
    game = play(tarnwel, fairymax, Opening{fen, {}}, resume);
    EXPECT_GE(game.moves.size(), 1u);

    // Analysis: thinking lines, "." answered by a status line, a move and a take-back each
    // restart the analysis, "exit" leaves it.
    tarnwel.send("force");
    tarnwel.send("setboard " + fen);
    tarnwel.send("analyze");
    EXPECT_TRUE(wait_line(tarnwel, thinking_line, LINE_WAIT_MS)) << tarnwel.transcript();
    tarnwel.send(".");
    auto has = [](const char* needle) {
        return [needle](const std::string& line) { return contains(line, needle); };
    };
    EXPECT_TRUE(wait_line(tarnwel, has("stat01:"), LINE_WAIT_MS)) << tarnwel.transcript();
    tarnwel.send("f3e5");
    EXPECT_TRUE(wait_line(tarnwel, thinking_line, LINE_WAIT_MS)) << tarnwel.transcript();
    tarnwel.send("undo");
    EXPECT_TRUE(wait_line(tarnwel, thinking_line, LINE_WAIT_MS)) << tarnwel.transcript();
    tarnwel.send("exit");
    tarnwel.send("d");
    EXPECT_TRUE(wait_line(tarnwel, has("r____rk_"), LINE_WAIT_MS)) << tarnwel.transcript();
    expect_no_refusal(tarnwel);
    expect_clean_quit(tarnwel);
}
