// Short real matches through the command-line runner: Tarnwel against Fairy-Max (xboard)
// and against Stockfish (UCI). Every move of the PGN must be legal, every engine move carry
// its score, depth and time, and no game may end by a forfeit.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "engine.h"
#include "openings.h"
#include "process.h"
#include "rules.h"
#include "support/test_support.h"

namespace {

struct MatchRun {
    std::string output;
    bool exited = false;
    std::string pgn;
};

// Runs tarnwel-match with the words of `arguments`, the shared openings and a PGN file.
MatchRun run_match_program(const std::string& arguments) {
    TempDir dir;
    std::vector<std::string> argv = {TARNWEL_MATCH};
    std::stringstream words(arguments);
    for (std::string w; words >> w;) argv.push_back(w);
    if (!shared_data_dir().empty()) {
        argv.push_back("--openings");
        argv.push_back(shared_data_dir() + "openings_8moves_sample500.fen");
    }
    // One game at a time with a wide margin: ctest runs other tests beside this one, and a
    // loaded machine must not turn an engine's last milliseconds into a forfeit.
    for (const char* w : {"--margin", "2000", "--pgn"}) argv.push_back(w);
    argv.push_back(dir.file("games.pgn"));
    MatchRun m;
    ChildProcess runner;
    std::string error;
    EXPECT_TRUE(runner.start(argv, dir.path(), error)) << error;
    const int64_t deadline = clock_ms() + 300000;
    for (std::string line; runner.read_line(line, deadline);) m.output += line + "\n";
    m.exited = runner.ended();
    m.pgn = dir.exists("games.pgn") ? dir.read("games.pgn") : "";
    return m;
}

// Replays every game of the PGN on our board; returns the number of engine moves.
int check_games(const std::string& pgn, int games, int min_plies) {
    TempDir dir;
    dir.write("games.pgn", pgn);
    std::vector<Opening> read;
    std::string error;
    EXPECT_TRUE(load_openings(dir.file("games.pgn"), 10000, read, error)) << error;
    EXPECT_EQ(int(read.size()), games);
    for (const Opening& game : read) {
        Board board;
        EXPECT_TRUE(game.fen.empty() || board.set_fen(game.fen)) << game.fen;
        for (const std::string& text : game.moves) {
            const Move m = board.parse_move(text);
            EXPECT_NE(m, MOVE_NONE) << text << "\n" << pgn;
            if (!m) break;
            board.play(m);
        }
        EXPECT_GE(int(game.moves.size()), min_plies) << pgn;
    }
    // Engine moves carry "{score/depth time}" (the time alone when the engine said nothing
    // before it moved), opening moves "{book}".
    static const std::regex engine_move(R"(\{([+-](\d+\.\d\d|M\d+)/\d+ )?\d+\.\d{3}s\})");
    return int(std::distance(std::sregex_iterator(pgn.begin(), pgn.end(), engine_move),
                             std::sregex_iterator()));
}

// Plies of all games, opening moves included.
int plies_in(const std::string& pgn) {
    int total = 0;
    static const std::regex count(R"re(\[PlyCount "(\d+)"\])re");
    for (auto it = std::sregex_iterator(pgn.begin(), pgn.end(), count); it != std::sregex_iterator(); ++it)
        total += std::stoi((*it)[1]);
    return total;
}

// Two games between the first and the second engine: both complete without a forfeit, all
// moves legal, each engine move with its record, every game at least min_plies long.
void expect_clean_pair(const std::string& first, const std::string& second, const std::string& settings,
                       int min_plies) {
    const MatchRun m = run_match_program("--engine " + first + " --engine " + second + " --games 2 " + settings);
    ASSERT_TRUE(m.exited) << m.output;
    // Names as in the summary: the known engines' own.
    EngineSetup a, b;
    ASSERT_TRUE(known_engine(first, a) && known_engine(second, b));
    EXPECT_TRUE(contains(m.output, a.name + " vs " + b.name + ": 2 games")) << m.output;
    EXPECT_TRUE(contains(m.output, "forfeits by " + a.name + ": none")) << m.output;
    EXPECT_TRUE(contains(m.output, "forfeits by " + b.name + ": none")) << m.output;
    const int engine_moves = check_games(m.pgn, 2, min_plies);
    EXPECT_EQ(engine_moves, plies_in(m.pgn) - count_of(m.pgn, "{book}")) << m.pgn;
}

TEST(RealMatch, TarnwelAgainstFairyMaxOverXboard) {
    // The clock of the referee games this replaces: 15 s a game, at most 45 moves.
    expect_clean_pair("tarnwel", "fairymax", "--tc 0:15 --maxmoves 45", 20);
}

TEST(RealMatch, TarnwelAgainstStockfishOverUci) {
    expect_clean_pair("stockfish", "tarnwel", "--tc 1+0.05", 1);
}

// Tarnwel started as a UCI engine (the match runner's tarnwel speaks xboard), in a sandbox of
// this tree's run/.
const std::string kTarnwelUci = std::string("--engine tarnwel-uci name=Tarnwel-UCI proto=uci cmd=") +
                                TARNWEL_BINARY + " sandbox=" + TARNWEL_SOURCE_DIR +
                                "/run option.OwnBook=false option.Threads=1";

TEST(RealMatch, TarnwelOverUciAgainstTarnwelOverXboard) {
    const MatchRun m = run_match_program(kTarnwelUci + " --engine tarnwel --games 2 --tc 1+0.05");
    ASSERT_TRUE(m.exited) << m.output;
    EXPECT_TRUE(contains(m.output, "Tarnwel-UCI vs Tarnwel: 2 games")) << m.output;
    EXPECT_TRUE(contains(m.output, "forfeits by Tarnwel-UCI: none")) << m.output;
    EXPECT_TRUE(contains(m.output, "forfeits by Tarnwel: none")) << m.output;
    const int engine_moves = check_games(m.pgn, 2, 1);
    EXPECT_EQ(engine_moves, plies_in(m.pgn) - count_of(m.pgn, "{book}")) << m.pgn;
}

}  // namespace
