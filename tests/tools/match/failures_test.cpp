// Engines that break their games: a fake engine plays an illegal move, moves after its clock
// ran out, exits, stops answering, claims a result falsely, refuses a legal move or resigns.
// Each game ends with the right reason against the right engine, the engine is restarted, and
// the match goes on to its end.
#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"
#include "tournament.h"

namespace {

EngineSetup fake(const std::string& name, const std::string& protocol, const std::string& failure) {
    EngineSetup engine;
    engine.name = name;
    engine.protocol = protocol == "uci" ? Protocol::UCI : Protocol::XBOARD;
    engine.command = {FAKE_ENGINE, protocol, failure, "2"};
    return engine;
}

struct Outcome {
    MatchReport report;
    std::string pgn;
    std::string output;
};

// Two games (one pair) between a sound fake engine and one failing at its second move.
Outcome play_pair(const std::string& protocol, const std::string& failure) {
    TempDir dir;
    MatchSettings s;
    s.engines = {fake("Sound", protocol, "none"), fake("Broken", protocol, failure)};
    s.games = 2;
    s.game.tc.base_ms = 500;
    s.game.tc.increment_ms = 0;
    s.game.hang_ms = 300;
    s.game.adjudication.max_moves = 10;
    s.pgn_path = dir.file("games.pgn");
    std::ostringstream out;
    Outcome o;
    EXPECT_TRUE(run_match(s, out, o.report)) << o.report.error;
    o.output = out.str();
    o.pgn = dir.exists("games.pgn") ? dir.read("games.pgn") : "";
    return o;
}

TEST(MatchFailures, EachFailureEndsItsGameAgainstTheGuiltyEngine) {
    struct Case {
        const char* protocol;
        const char* failure;
        Forfeit forfeit;
        const char* reason;   // in the PGN's closing comment of both games
    };
    const Case cases[] = {
        {"xboard", "illegal", Forfeit::ILLEGAL_MOVE, "plays an illegal move: a1a1"},
        {"xboard", "late", Forfeit::TIME, "loses on time"},
        {"xboard", "crash", Forfeit::CRASH, "exits"},
        {"xboard", "hang", Forfeit::HANG, "hangs"},
        {"xboard", "claim", Forfeit::FALSE_CLAIM, "falsely"},
        {"xboard", "refuse", Forfeit::REFUSED_MOVE, "refuses a legal move"},
        {"uci", "illegal", Forfeit::ILLEGAL_MOVE, "plays an illegal move: a1a1"},
        {"uci", "late", Forfeit::TIME, "loses on time"},
        {"uci", "crash", Forfeit::CRASH, "exits"},
        {"uci", "hang", Forfeit::HANG, "hangs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + " " + c.failure);
        const Outcome o = play_pair(c.protocol, c.failure);
        ASSERT_EQ(o.report.pairings.size(), 1u);
        const PairingStats& p = o.report.pairings[0];
        // Both games were played (the broken engine restarted for the second) and lost.
        EXPECT_EQ(o.report.games_played, 2);
        EXPECT_EQ(p.wins, 2) << o.output;
        EXPECT_EQ(p.forfeits[1][size_t(c.forfeit)], 2) << o.output;
        EXPECT_EQ(p.forfeits[0], (std::array<int, FORFEIT_KINDS>{})) << o.output;
        EXPECT_EQ(count_of(o.pgn, c.reason), 2) << o.pgn;
        EXPECT_EQ(count_of(o.pgn, "[Result \"1-0\"]") + count_of(o.pgn, "[Result \"0-1\"]"), 2);
    }
}

TEST(MatchFailures, ResignationIsALossButNoForfeit) {
    const Outcome o = play_pair("xboard", "resign");
    const PairingStats& p = o.report.pairings[0];
    EXPECT_EQ(p.wins, 2) << o.output;
    EXPECT_EQ(p.forfeits[1], (std::array<int, FORFEIT_KINDS>{}));
    EXPECT_EQ(count_of(o.pgn, "resigns"), 2) << o.pgn;
}

TEST(MatchFailures, AResultLineBeforeAnEnginesFirstMoveIsNoClaim) {
    const Outcome o = play_pair("xboard", "late-result");
    const PairingStats& p = o.report.pairings[0];
    EXPECT_EQ(p.draws, 2) << o.output;
    EXPECT_EQ(p.forfeits[1], (std::array<int, FORFEIT_KINDS>{})) << o.output;
    EXPECT_EQ(count_of(o.pgn, "{Draw by repetition} 1/2-1/2"), 2) << o.pgn;
}

TEST(MatchFailures, AnEngineThatCannotStartStopsTheMatchBeforeAGame) {
    MatchSettings s;
    s.engines = {fake("Sound", "xboard", "none"), fake("Missing", "xboard", "none")};
    s.engines[1].command = {"/nonexistent/engine"};
    std::ostringstream out;
    MatchReport report;
    EXPECT_FALSE(run_match(s, out, report));
    EXPECT_TRUE(contains(report.error, "Missing")) << report.error;
    EXPECT_EQ(report.games_played, 0);
}

}  // namespace
