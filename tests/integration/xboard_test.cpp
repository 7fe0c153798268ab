// A game in the real xboard program, headless under Xvfb, Tarnwel against Fairy-Max in match
// mode: the saved PGN must show a game that ended normally (no illegal move, no time
// forfeit, no crash or disconnection).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "support/test_support.h"

namespace {

bool program_exists(const char* path) { return std::ifstream(path).good(); }

}  // namespace

TEST(Xboard, MatchGameEndsNormally) {
    for (const char* p : {"/usr/games/xboard", "/usr/games/fairymax", "/usr/bin/xvfb-run"}) {
        ASSERT_TRUE(program_exists(p)) << p << " is missing: run tools/install-deps.sh test";
    }
    auto engine = default_engine_dir("ht 16\n");
    TempDir work;
    const std::string pgn = work.file("game.pgn");
    // Match mode, one game, 20 seconds each; draws adjudicated after 150 moves to keep it short.
    const std::string command =
        "cd " + work.path() + " && HOME=" + work.path() +
        " timeout 240 xvfb-run -a /usr/games/xboard"
        " -fcp '" TARNWEL_BINARY "' -fd '" + engine->path() + "'"
        " -scp /usr/games/fairymax -sd " + work.path() +
        " -mg 1 -tc 0:20 -inc 0 -sgf " + pgn +
        " -autoCallFlag true -testClaims true -adjudicateDrawMoves 150"
        " -popupExitMessage false -popupMoveErrors false -xexit"
        " > " + work.file("xboard.log") + " 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = file_text(work.file("xboard.log"));
    ASSERT_EQ(status, 0) << log;

    const std::string game = file_text(pgn);
    ASSERT_FALSE(game.empty()) << log;
    EXPECT_NE(game.find("[White \"Tarnwel"), std::string::npos) << game;
    EXPECT_NE(game.find("[Black \"Fairy-Max"), std::string::npos) << game;

    // The result and xboard's comment on how the game ended.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(game, m, std::regex(R"(\{([^{}]*)\}\s*(1-0|0-1|1/2-1/2)\s*$)")))
        << game;
    const std::string how = m[1];
    const std::regex abnormal("time|illegal|crash|disconnect|exit|forfeit|stopped|error",
                              std::regex::icase);
    EXPECT_FALSE(std::regex_search(how, abnormal)) << how << "\n" << game;
    // A real game was played: at least ten full moves (xboard may break the line after "10.").
    EXPECT_TRUE(std::regex_search(game, std::regex(R"((^|\s)10\.\s)"))) << game;
}
