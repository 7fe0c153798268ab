// Games against Fair-Max, an xboard engine no one here wrote, relayed by our referee: every
// move must be accepted by both engines, the clocks are the referee's, and the game commands
// a front end uses mid-game (take-backs, set-up, force, go, pondering, analysis) must keep
// both engines in step.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "integration/referee.h"

namespace {

void expect_clean(const GameRecord& record) {
    EXPECT_FALSE(record.failed) << record.failure;
}

// The engine quits cleanly when asked.
void quit_all(Player& a, Player& b) {
    for (Player* p : {&a, &b}) p->send("quit");
    for (Player* p : {&a, &b}) {
        const int code = p->process->wait_exit(10000);
        if (p->tarnwel) {
            EXPECT_EQ(code, 0) << p->tail();
        }
    }
}

bool thinking_line(const std::string& line) {
    static const std::regex pattern(R"(^\d+ -?\d+ \d+ \d+ .*)");
    return std::regex_match(line, pattern);
}

bool wait_thinking(Player& p, int timeout_ms) {
    std::string line;
    while (p.process->next_line(line, timeout_ms)) {
        p.transcript.push_back(line);
        if (thinking_line(line)) return true;
    }
    return false;
}

}  // namespace

TEST(Games, ClockGamesWithBothColours) {
    for (int tarnwel_colour : {WHITE, BLACK}) {
        auto tarnwel = start_tarnwel();
        auto fairymax = start_fairymax();
        Player& white = tarnwel_colour == WHITE ? *tarnwel : *fairymax;
        Player& black = tarnwel_colour == WHITE ? *fairymax : *tarnwel;
        for (Player* p : {&white, &black}) {
            prepare(*p, "level 0 0:15 0");
            p->clock_ms = 15000;
        }
        auto board = make_state();
        GameOptions options;
        options.max_plies = 90;
        const GameRecord record = play(white, black, *board, options);
        expect_clean(record);
        EXPECT_GE(record.moves.size(), 20u) << record.end;
        EXPECT_GT(record.tarnwel_moves, 0);
        quit_all(*tarnwel, *fairymax);
    }
}

TEST(Games, PonderingWithTheMoveArrivingDuringThePonderSearch) {
    auto tarnwel = start_tarnwel("hard\n");
    auto fairymax = start_fairymax();
    prepare(*tarnwel, "st 1");
    prepare(*fairymax, "st 1");
    auto board = make_state();
    GameOptions options;
    options.fixed_move_ms = 1000;
    options.send_clock = false;
    options.max_plies = 40;
    const GameRecord record = play(*tarnwel, *fairymax, *board, options);
    expect_clean(record);
    int ponder_lines = 0;
    for (const std::string& line : tarnwel->transcript) {
        if (line.rfind("pondering", 0) == 0) ++ponder_lines;
    }
    // Every Tarnwel move but a final one is followed by a ponder search, which the
    // opponent's move interrupts.
    EXPECT_GE(ponder_lines, record.tarnwel_moves - 2) << tarnwel->tail(40);
    EXPECT_GT(record.tarnwel_moves, 5);
    quit_all(*tarnwel, *fairymax);
}

TEST(Games, TakeBacksSetUpForceGoAndAnalysis) {
    auto tarnwel = start_tarnwel();
    auto fairymax = start_fairymax();
    prepare(*tarnwel, "st 1");
    prepare(*fairymax, "st 1");
    auto board = make_state();
    GameOptions options;
    options.fixed_move_ms = 1000;
    options.send_clock = false;

    // Twelve plies, then both engines idle in force mode.
    options.stop_after = 12;
    GameRecord record = play(*tarnwel, *fairymax, *board, options);
    expect_clean(record);
    ASSERT_EQ(record.moves.size(), 12u);

    // Take back three plies on both sides, then go on with Black to move.
    for (Player* p : {tarnwel.get(), fairymax.get()}) {
        p->send("force");
        p->send("undo");
        p->send("remove");
    }
    for (int i = 0; i < 3; ++i) unmake_move(*board);
    EXPECT_FALSE(tarnwel->refused_within(300)) << tarnwel->tail();
    EXPECT_FALSE(fairymax->refused_within(300)) << fairymax->tail();
    ASSERT_EQ(board->side, BLACK);
    tarnwel->needs_go = true;
    options.stop_after = 8;
    record = play(*tarnwel, *fairymax, *board, options);
    expect_clean(record);

    // A new position in mid-game: Tarnwel by setboard, Fairy-Max by edit mode.
    const std::string fen = "r4rk1/pp3ppp/2n1bq2/3p4/3P4/2PB1N2/P4PPP/R2Q1RK1 w - - 0 20";
    for (Player* p : {tarnwel.get(), fairymax.get()}) p->send("force");
    tarnwel->send("setboard " + fen);
    fairymax_setup(*fairymax, fen);
    fairymax->send("st 1");
    ASSERT_TRUE(set_fen(*board, fen.c_str()));
    EXPECT_FALSE(tarnwel->refused_within(300)) << tarnwel->tail();
    EXPECT_FALSE(fairymax->refused_within(300)) << fairymax->tail();
    fairymax->needs_go = true;
    options.stop_after = -1;
    options.max_plies = 40;
    record = play(*tarnwel, *fairymax, *board, options);
    expect_clean(record);
    EXPECT_GE(record.moves.size(), 1u);

    // Analysis: thinking lines, "." answered by a status line, a move and a take-back each
    // restart the analysis, "exit" leaves it.
    tarnwel->send("force");
    tarnwel->send("setboard " + fen);
    ASSERT_TRUE(set_fen(*board, fen.c_str()));
    tarnwel->send("analyze");
    EXPECT_TRUE(wait_thinking(*tarnwel, 5000)) << tarnwel->tail();
    tarnwel->send(".");
    EXPECT_TRUE(tarnwel->wait_line("stat01:", 5000)) << tarnwel->tail();
    tarnwel->send("f3e5");
    EXPECT_TRUE(wait_thinking(*tarnwel, 5000)) << tarnwel->tail();
    tarnwel->send("undo");
    EXPECT_TRUE(wait_thinking(*tarnwel, 5000)) << tarnwel->tail();
    tarnwel->send("exit");
    tarnwel->send("d");
    EXPECT_TRUE(tarnwel->wait_line("r____rk_", 5000)) << tarnwel->tail();
    EXPECT_FALSE(tarnwel->refused_within(300)) << tarnwel->tail();
    quit_all(*tarnwel, *fairymax);
}
