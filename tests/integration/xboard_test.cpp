// Games in the real xboard program, headless under Xvfb, Tarnwel (White) against Fairy-Max in
// match mode, over xboard and over UCI through polyglot: the saved PGN must show a game that
// ended normally (no illegal move, no time forfeit, no crash or disconnection). Under a fixed
// time per move (-st) and a depth cap (-depth) xboard still sends time and otim before every
// move: the mode must hold all game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

bool program_exists(const char* path) { return std::ifstream(path).good(); }

struct XboardGame {
    std::string pgn;     // the saved game, with score/depth and time after each engine move
    std::string debug;   // xboard's log of every line to and from the engines
};

// How xboard starts Tarnwel: directly, or through the polyglot adapter (UCI to xboard).
enum class Route { Xboard, UciThroughPolyglot };

// One game in xboard with the given time options; draws are adjudicated after `moves` moves.
XboardGame play_in_xboard(const std::string& time_options, int moves,
                          Route route = Route::Xboard) {
    std::vector<const char*> needed = {"/usr/games/xboard", "/usr/games/fairymax",
                                       "/usr/bin/xvfb-run"};
    if (route == Route::UciThroughPolyglot) needed.push_back("/usr/games/polyglot");
    for (const char* p : needed) {
        EXPECT_TRUE(program_exists(p)) << p << " is missing: run tools/install-deps.sh test";
    }
    auto engine = default_engine_dir("ht 16\n");
    const std::string first_program =
        route == Route::Xboard ? std::string(TARNWEL_BINARY)
                               : "/usr/games/polyglot -noini -ec " TARNWEL_BINARY " -ed " +
                                     engine->path();
    TempDir work;
    // Fairy-Max 5.0b reads a command it does not know, such as xboard's "computer", as a move
    // and then crashes now and then: it gets its input without that line. The shell ignores
    // xboard's interrupts, which Fairy-Max does not need (it reads its input while it ponders).
    work.write("fairymax", "#!/bin/sh\ntrap '' INT\n"
                           "sed -u '/^computer$/d' | exec /usr/games/fairymax\n");
    std::filesystem::permissions(work.file("fairymax"), std::filesystem::perms::owner_all);
    const std::string pgn = work.file("game.pgn");
    const std::string command =
        "cd " + work.path() + " && HOME=" + work.path() +
        " timeout 240 xvfb-run -a /usr/games/xboard"
        " -fcp '" + first_program + "' -fd '" + engine->path() + "'"
        " -scp " + work.file("fairymax") + " -sd " + work.path() + " -mg 1 " + time_options +
        " -sgf " + pgn + " -pgnExtendedInfo true -debug -nameOfDebugFile " +
        work.file("xboard.debug") +
        " -autoCallFlag true -testClaims true -adjudicateDrawMoves " + std::to_string(moves) +
        " -popupExitMessage false -popupMoveErrors false -xexit"
        " > " + work.file("xboard.log") + " 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << file_text(work.file("xboard.log"));
    XboardGame game{file_text(pgn), file_text(work.file("xboard.debug"))};

    EXPECT_NE(game.pgn.find("[White \"Tarnwel"), std::string::npos) << game.pgn;
    EXPECT_NE(game.pgn.find("[Black \"Fairy-Max"), std::string::npos) << game.pgn;
    // The result and xboard's comment on how the game ended.
    std::smatch m;
    EXPECT_TRUE(std::regex_search(game.pgn, m,
                                  std::regex(R"(\{([^{}]*)\}\s*(1-0|0-1|1/2-1/2)\s*$)")))
        << game.pgn;
    const std::string how = m.size() > 1 ? std::string(m[1]) : "";
    const std::regex abnormal("time|illegal|crash|disconnect|exit|forfeit|stopped|error",
                              std::regex::icase);
    EXPECT_FALSE(std::regex_search(how, abnormal)) << how << "\n" << game.pgn;
    return game;
}

// The depths of Tarnwel's moves (White's), from their "{score/depth ...}" comments.
std::vector<int> white_depths(const std::string& pgn) {
    std::vector<int> depths;
    const std::regex white(R"(\d+\.\s+\S+\s+\{[+-]?[0-9.#]+/(\d+)[^}]*\})");
    for (auto it = std::sregex_iterator(pgn.begin(), pgn.end(), white);
         it != std::sregex_iterator(); ++it)
        depths.push_back(std::stoi((*it)[1]));
    return depths;
}

// The length of each of Tarnwel's searches, from the statistics it prints after each one.
std::string search_times(const std::string& debug) {
    std::string times;
    const std::regex stats(R"(<first : nodes = \d+ <\d+ qnodes> time = ([0-9.]+)s)");
    for (auto it = std::sregex_iterator(debug.begin(), debug.end(), stats);
         it != std::sregex_iterator(); ++it)
        times.append(1, ' ').append((*it)[1].str());
    return times;
}

}  // namespace

TEST(Xboard, MatchGameEndsNormally) {
    const XboardGame game = play_in_xboard("-tc 0:20 -inc 0", 150);
    // A real game was played: at least ten full moves (xboard may break the line after "10.").
    EXPECT_TRUE(std::regex_search(game.pgn, std::regex(R"((^|\s)10\.\s)"))) << game.pgn;
}

// The same game with Tarnwel speaking UCI through polyglot.
TEST(Xboard, UciGameThroughPolyglotEndsNormally) {
    const XboardGame game = play_in_xboard("-tc 0:20 -inc 0", 150, Route::UciThroughPolyglot);
    EXPECT_TRUE(std::regex_search(game.pgn, std::regex(R"((^|\s)10\.\s)"))) << game.pgn;
}

// -st: xboard sends "st 2" once and time and otim before every move; no move is then made on
// the clock's budget (the budget line "[st = ..." is the clock mode's).
TEST(Xboard, FixedTimePerMoveHoldsAllGame) {
    const XboardGame game = play_in_xboard("-st 0:02", 8);
    ASSERT_NE(game.debug.find(">first : st 2\n"), std::string::npos) << game.debug;
    EXPECT_NE(game.debug.find(">first : time "), std::string::npos) << game.debug;
    EXPECT_EQ(game.debug.find("<first : [st = "), std::string::npos) << game.debug;
    EXPECT_GE(white_depths(game.pgn).size(), 4u) << game.pgn;
    std::cout << "Tarnwel's searches at st 2 (s):" << search_times(game.debug) << '\n';
}

// -depth: xboard sends "sd 3" with the clock; no move goes deeper, and the cap is reached.
TEST(Xboard, DepthCapHoldsAllGame) {
    const XboardGame game = play_in_xboard("-tc 0:20 -inc 0 -depth 3", 12);
    ASSERT_NE(game.debug.find(">first : sd 3\n"), std::string::npos) << game.debug;
    EXPECT_NE(game.debug.find(">first : time "), std::string::npos) << game.debug;
    const std::vector<int> depths = white_depths(game.pgn);
    ASSERT_GE(depths.size(), 6u) << game.pgn;
    for (int depth : depths) EXPECT_LE(depth, 3) << game.pgn;
    EXPECT_EQ(*std::max_element(depths.begin(), depths.end()), 3) << game.pgn;
}
