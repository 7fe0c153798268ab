// The engine with Tarnwel's own bitbases and probing library, through the protocol: what the
// loader prints (also for damaged and missing files), "score" against the library's answer,
// and games from three- and four-man endings against a defender that plays from the
// bitbases themselves. The test process loads the same library through dlopen and uses it
// as the oracle, on the engine's own board code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "tournament.h"
#include "support/egbb_oracle.h"
#include "support/engine_game.h"
#include "support/rules.h"

namespace {

namespace fs = std::filesystem;
using namespace egbb_oracle;
using engine_game::XboardEngine;
using rules_test::coordinate_text;
using rules_test::find_legal_move;
using rules_test::legal_moves;

constexpr int move_timeout_ms = 20000;   // a search to the depth below takes milliseconds
constexpr int game_depth = 4;        // "sd" of the games: the bitbases do the rest
constexpr int draw_plies = 40;         // plies played from a drawn position
constexpr int kpk_extra_plies = 20;    // allowance over the stored distance for KPK wins
constexpr int kqkr_extra_plies = 6;    // and for KQKR wins

// The answer to "score": the bitbase line, or the evaluation's where the bitbases do not know
// the position.
std::string score_line(XboardEngine& engine) {
    std::string line;
    while (engine.process->next_line(line, engine.move_timeout_ms))
        if (line.rfind("bitbase_score = ", 0) == 0 || line.rfind("score = ", 0) == 0) return line;
    return "";
}

// The engine with every test bitbase, after the handshake. It never resigns, so that a lost
// ending is defended to the mate.
XboardEngine start_with_all_bitbases(std::unique_ptr<TempDir>& dir) {
    dir = bitbase_dir("egbb_path ./egbb/\negbb_load_type 1\nresign 1000000\n");
    link_library(*dir);
    link_all_data(*dir);
    return XboardEngine(*dir, move_timeout_ms);
}

// The position of `men` with the longest win (or with `losing`, the longest loss) for the side
// to move among `tries` random ones.
std::string longest_mate(const std::vector<int>& men, std::mt19937& rng, bool losing = false, int tries = 300) {
    std::string best;
    int best_distance = -1;
    for (int n = 0; n < tries; ++n) {
        const std::string fen = random_fen(men, rng);
        const int value = oracle_value(*make_state(fen.c_str()));
        if (value == NOT_FOUND || value == 0 || (value < 0) != losing) continue;
        if (mate_plies(value) > best_distance) {
            best = fen;
            best_distance = mate_plies(value);
        }
    }
    return best;
}

struct GameResult {
    int plies = 0;            // plies played
    bool mated = false;       // the game ended in mate, announced by the engine
    std::string failure;      // set on anything unexpected
    std::string trace;        // the moves, the engine's with the library's value after them
};

// Takes the engine's next move onto `board`. False (with r.failure set) when none comes or it
// is not legal; `game_over` is set instead when the engine announced a result.
bool take_engine_move(XboardEngine& engine, SearchState& board, GameResult& r, bool& game_over) {
    const std::string text = engine.next_move(game_over);
    if (game_over) return false;
    const Move m = text.empty() ? MOVE_NONE : find_legal_move(board, text);
    if (!m) {
        const std::string& out = engine.process->output();
        r.failure = "no legal engine move (\"" + text + "\"); the engine said last:\n" +
                    out.substr(out.size() > 600 ? out.size() - 600 : 0);
        return false;
    }
    make_move(board, m);
    ++r.plies;
    r.trace += ' ';
    r.trace += coordinate_text(m) + "(" + std::to_string(oracle_value(board)) + ")";
    return true;
}

void take_test_move(XboardEngine& engine, SearchState& board, Move m, GameResult& r) {
    make_move(board, m);
    ++r.plies;
    const std::string text = coordinate_text(m);
    r.trace += ' ';
    r.trace += text;
    engine.send(text);
}

// The library's value of each legal move's position (for the side to move after it).
std::vector<std::pair<Move, int>> move_values(SearchState& board) {
    std::vector<std::pair<Move, int>> out;
    for (const Move m : legal_moves(board)) {
        make_move(board, m);
        out.push_back({m, oracle_value(board)});
        unmake_move(board);
    }
    return out;
}

// Plays a game from `fen` with the engine to move: `play` makes the moves. The engine must then
// quit cleanly.
template <class Play>
GameResult run_game(const std::string& fen, Play play) {
    GameResult r;
    std::unique_ptr<TempDir> dir;
    XboardEngine engine = start_with_all_bitbases(dir);
    if (!engine.ready) {
        r.failure = "no handshake";
        return r;
    }
    auto board = make_state(fen.c_str());
    engine.send("new\nforce\nsetboard " + fen + "\nsd " + std::to_string(game_depth) + "\ngo");
    play(engine, *board, r);
    const int code = engine.quit();
    if (code != 0 && r.failure.empty()) r.failure = "the engine exited with " + std::to_string(code);
    return r;
}

// From `fen`, won or lost for the engine (to move), the test's side always picks the move
// that leaves the engine the smallest value: the longest defence, or the quickest mate. Ends
// at mate, which the engine must announce.
GameResult play_to_mate(const std::string& fen, int max_plies) {
    const bool engine_wins = oracle_value(*make_state(fen.c_str())) > 0;
    return run_game(fen, [&](XboardEngine& engine, SearchState& board, GameResult& r) {
        while (r.plies < max_plies) {
            bool game_over = false;
            if (!take_engine_move(engine, board, r, game_over)) {
                if (game_over) r.failure = "the engine announced a result before mate";
                return;
            }
            const std::vector<std::pair<Move, int>> replies = move_values(board);
            if (replies.empty()) {
                const std::string announced = board.side == BLACK ? "1-0 {White mates}" : "0-1 {Black mates}";
                std::string line;
                r.mated = engine_wins && in_check(board) && engine.process->next_line(line, 10000) &&
                          line == announced;
                if (!r.mated) r.failure = "no mate by the engine, or not announced (\"" + line + "\")";
                return;
            }
            if (r.plies >= max_plies) break;
            auto best = replies.front();
            for (const auto& reply : replies) {
                if (reply.second == NOT_FOUND) {
                    r.failure = "position not in the bitbases after " + coordinate_text(reply.first);
                    return;
                }
                if (reply.second < best.second) best = reply;
            }
            take_test_move(engine, board, best.first, r);
            if (best.second == 0 || (best.second > 0) != engine_wins) {
                r.failure = "the position is no longer decided the same way";
                return;
            }
            if (best.second == -10000) {
                // The engine is mated; it announces it instead of moving.
                r.mated = engine.next_move(game_over).empty() && game_over;
                if (!r.mated) r.failure = "the mate was not announced";
                return;
            }
        }
        r.failure = "no mate within " + std::to_string(max_plies) + " plies";
    });
}

// The engine defends the drawn position `fen` (its side to move) against an attacker that
// always picks the move leaving the engine the most losing replies. Fails as soon as an
// engine move lets the position become lost; ends when the game does or after max_plies.
GameResult hold_draw(const std::string& fen, int max_plies) {
    return run_game(fen, [&](XboardEngine& engine, SearchState& board, GameResult& r) {
        while (r.plies < max_plies) {
            bool game_over = false;
            if (!take_engine_move(engine, board, r, game_over)) return;
            const int value = oracle_value(board);
            if (value != 0) {
                r.failure = value == NOT_FOUND ? "position not in the bitbases" : "the draw is lost";
                return;
            }
            if (board.men_total < 3) return;   // the pawn is gone
            const std::vector<Move> moves = legal_moves(board);
            if (moves.empty()) return;          // stalemate
            Move trap = moves.front();
            int most_losing = -1;
            for (const Move m : moves) {
                make_move(board, m);
                int losing = 0;
                for (const auto& reply : move_values(board)) losing += reply.second > 0 && reply.second != NOT_FOUND;
                unmake_move(board);
                if (losing > most_losing) {
                    trap = m;
                    most_losing = losing;
                }
            }
            take_test_move(engine, board, trap, r);
        }
    });
}

// A drawn position of `men` with the side without the pawn to move, where at least half of its
// moves lose and none takes the pawn.
std::string critical_draw(const std::vector<int>& men, std::mt19937& rng) {
    for (int n = 0; n < 20000; ++n) {
        const std::string fen = random_fen(men, rng);
        auto board = make_state(fen.c_str());
        if (board->side == code_color[men[0]] || oracle_value(*board) != 0) continue;
        const auto replies = move_values(*board);
        int losing = 0;
        bool capture = false;
        for (const auto& reply : replies) {
            losing += reply.second > 0 && reply.second != NOT_FOUND;
            capture |= move_captured(reply.first) != EMPTY;
        }
        if (!capture && losing > 0 && 2 * losing >= int(replies.size())) return fen;
    }
    return "";
}

// ---------------------------------------------------------------------------------------------

TEST(EgbbPlay, LoaderReportsAndScoreGivesTheLibrarysValue) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_TRUE(oracle_loaded());
    std::unique_ptr<TempDir> dir;
    XboardEngine engine = start_with_all_bitbases(dir);
    ASSERT_TRUE(engine.ready) << engine.process->output();
    EXPECT_NE(engine.startup.find("egbb: 6 endings loaded"), std::string::npos) << engine.startup;
    EXPECT_NE(engine.startup.find("loading_time = "), std::string::npos) << engine.startup;
    EXPECT_EQ(engine.startup.find("EgbbProbe not Loaded!"), std::string::npos) << engine.startup;

    // Random positions of the loaded endings, either colour stronger, either side to move.
    std::mt19937 rng(5501);
    const std::vector<std::vector<int>> endings = {{WQ}, {BQ}, {WR}, {BR}, {WP}, {BP}, {WB}, {BN},
                                                   {WQ, BR}, {BQ, WR}};
    int decided = 0;
    for (const auto& men : endings) {
        for (int n = 0; n < 25; ++n) {
            const std::string fen = random_fen(men, rng);
            engine.send("setboard " + fen + "\nscore");
            const std::string said = score_line(engine);
            ASSERT_FALSE(said.empty()) << fen;
            const int want = oracle_value(*make_state(fen.c_str()));
            if (want == NOT_FOUND) {
                EXPECT_EQ(said.rfind("score = ", 0), 0u) << fen << ": " << said;
            } else {
                EXPECT_EQ(said, "bitbase_score = " + std::to_string(want)) << fen;
            }
            decided += want != 0 && want != NOT_FOUND;
        }
    }
    EXPECT_GT(decided, 100);

    // Facts: mate in one scores 10000 - 40, checkmated -10000, for either colour; five men are
    // not loaded, so they are evaluated like six men.
    const struct {
        const char* fen;
        const char* line;
    } cases[] = {
        {"4k3/8/4K3/8/8/8/8/R7 w - - 0 1", "bitbase_score = 9960"},
        {"r7/8/8/8/8/4k3/8/4K3 b - - 0 1", "bitbase_score = 9960"},
        {"R3k3/8/4K3/8/8/8/8/8 b - - 0 1", "bitbase_score = -10000"},
        {"4k3/8/4K3/8/8/8/8/R2Q2r1 w - - 0 1", "score = "},
        {"4k3/8/4K3/8/8/8/8/RQ3rr1 w - - 0 1", "score = "},
    };
    for (const auto& c : cases) {
        engine.send(std::string("setboard ") + c.fen + "\nscore");
        std::string line;
        ASSERT_TRUE(engine.process->next_line(line, 10000)) << c.fen;
        EXPECT_EQ(line.rfind(c.line, 0), 0u) << c.fen << ": " << line;
    }
    EXPECT_EQ(engine.quit(), 0);
}

// What the library prints at load and what the engine then knows, for damaged, missing and
// unloaded files. In every case the engine reports its loading time, has the library, and
// plays on.
TEST(EgbbPlay, LoaderPassesOnTheLibrarysReportsAndTheEnginePlaysOn) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_TRUE(oracle_loaded());
    const auto copy = [](const TempDir& dir, const char* file) {
        fs::copy_file(data_dir() + "/" + file, dir.file(std::string("egbb/") + file));
    };
    const auto all_files = [](const TempDir& dir) { link_all_data(dir); };
    const auto damaged_files = [&](const TempDir& dir) {
        copy(dir, "KQK.egb");
        std::fstream f(dir.file("egbb/KQK.egb"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(64 + 1000);   // a payload byte
        f.put('\x7f');
        f.close();
        copy(dir, "KRK.egb");
        fs::resize_file(dir.file("egbb/KRK.egb"), fs::file_size(dir.file("egbb/KRK.egb")) - 100);
        std::string text;
        for (int i = 0; i < 20; ++i) text += "not a bitbase\n";
        dir.write("egbb/KBK.egb", text);
        fs::create_symlink(data_dir() + "/KPK.egb", dir.file("egbb/KPK.egb"));
    };
    const auto no_files = [](const TempDir&) {};
    const struct {
        const char* what;
        const char* ini;
        std::function<void(const TempDir&)> files;
        std::vector<std::string> said;   // the library's lines (their start), in this order
        bool kqk_loaded, kpk_loaded;
    } cases[] = {
        {"all files, path without a separator", "egbb_path ./egbb\n", all_files,
         {"egbb: 6 endings loaded (", "from ./egbb, 0 damaged"}, true, true},
        {"load type 3 with the three- and four-man files", "egbb_load_type 3\n", all_files,
         {"egbb: 6 endings loaded ("}, true, true},
        {"load type 0", "egbb_load_type 0\n", all_files, {}, false, false},
        {"damaged files", "", damaged_files,
         {"egbb: KQK.egb: bad checksum, ignored", "egbb: KRK.egb: truncated, ignored",
          "egbb: KBK.egb: not a bitbase file, ignored", "egbb: KNK.egb ", "egbb: 1 endings loaded ("},
         false, true},
        {"no bitbase files", "", no_files, {"egbb: KQK.egb KRK.egb ", "egbb: 0 endings loaded ("}, false, false},
    };
    const std::string kqk = "4k3/8/8/8/8/8/8/3QK3 w - - 0 1";
    const std::string kpk = "8/8/8/4k3/8/8/4P3/4K3 b - - 0 1";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = bitbase_dir(c.ini);
        link_library(*dir);
        c.files(*dir);
        XboardEngine engine(*dir, move_timeout_ms);
        ASSERT_TRUE(engine.ready) << engine.process->output();
        const std::string& out = engine.startup;
        size_t at = 0;
        for (const std::string& line : c.said) {
            at = out.find(line, at);
            ASSERT_NE(at, std::string::npos) << line << "\nprinted:\n" << out;
        }
        if (c.said.empty()) {
            EXPECT_EQ(out.find("egbb:"), std::string::npos) << out;
        }
        EXPECT_NE(out.find("\nloading_time = ", at), std::string::npos) << out;
        EXPECT_EQ(out.find("EgbbProbe not Loaded!"), std::string::npos) << out;

        // "score": the library's value where the ending loaded, else the evaluation's.
        for (const auto& [fen, loaded] : {std::pair{kqk, c.kqk_loaded}, std::pair{kpk, c.kpk_loaded}}) {
            engine.send("setboard " + fen + "\nscore");
            const std::string said = score_line(engine);
            ASSERT_FALSE(said.empty()) << fen;
            if (loaded) {
                EXPECT_EQ(said, "bitbase_score = " + std::to_string(oracle_value(*make_state(fen.c_str())))) << fen;
            } else {
                EXPECT_EQ(said.rfind("score = ", 0), 0u) << fen << ": " << said;
            }
        }
        // And it plays.
        engine.send("new\nforce\nsetboard " + kqk + "\nsd 3\ngo");
        bool game_over = false;
        const std::string move = engine.next_move(game_over);
        EXPECT_NE(find_legal_move(*make_state(kqk.c_str()), move), MOVE_NONE) << move;
        EXPECT_EQ(engine.quit(), 0);
    }
}

TEST(EgbbPlay, MatesFromKqkAndKrkWithinTheStoredDistance) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_TRUE(oracle_loaded());
    std::mt19937 rng(8128);
    // The longest wins among a few hundred random positions, with each colour attacking.
    for (const std::vector<int>& men : {std::vector<int>{WQ}, {BQ}, {WR}, {BR}}) {
        const std::string fen = longest_mate(men, rng);
        ASSERT_FALSE(fen.empty());
        const int distance = mate_plies(oracle_value(*make_state(fen.c_str())));
        const GameResult r = play_to_mate(fen, distance);
        EXPECT_TRUE(r.failure.empty()) << fen << ": " << r.failure << "\ngame:" << r.trace;
        EXPECT_TRUE(r.mated) << fen;
        EXPECT_EQ(r.plies, distance) << fen << " stored win in " << distance << " plies; game:" << r.trace;
    }
}

// Queen against rook: captures on the way, answered from the three-man files. A real mate
// seen inside the tree outranks any bitbase win, so a capture that mates sooner could be passed
// over for it: a few plies of allowance.
TEST(EgbbPlay, ConvertsKqkrAgainstTheLongestDefence) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_TRUE(oracle_loaded());
    std::mt19937 rng(777);
    for (const std::vector<int>& men : {std::vector<int>{WQ, BR}, {BQ, WR}}) {
        const std::string fen = longest_mate(men, rng, false, 200);
        ASSERT_FALSE(fen.empty());
        const int distance = mate_plies(oracle_value(*make_state(fen.c_str())));
        const GameResult r = play_to_mate(fen, distance + kqkr_extra_plies);
        EXPECT_TRUE(r.failure.empty()) << fen << ": " << r.failure << "\ngame:" << r.trace;
        EXPECT_TRUE(r.mated) << fen;
    }
}

TEST(EgbbPlay, DefendsLostKqkAndKrkForTheStoredDistance) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_TRUE(oracle_loaded());
    std::mt19937 rng(3571);
    for (const std::vector<int>& men : {std::vector<int>{WQ}, {BR}}) {
        const std::string fen = longest_mate(men, rng, true);
        ASSERT_FALSE(fen.empty());
        const int distance = mate_plies(oracle_value(*make_state(fen.c_str())));
        const GameResult r = play_to_mate(fen, distance);
        EXPECT_TRUE(r.failure.empty()) << fen << ": " << r.failure << "\ngame:" << r.trace;
        EXPECT_TRUE(r.mated) << fen;
        EXPECT_EQ(r.plies, distance) << fen << " stored loss in " << distance << " plies; game:" << r.trace;
    }
}

// Five men are not in the three- and four-man files, but a capture from there is. Such a root
// has no bitbase value to measure the moves against, so captures into lost endings stay in the
// list: here they are the only move, or the only one not mated at once.
TEST(EgbbPlay, CapturesIntoLostEndingsStayAtARootOutsideTheBitbases) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    std::unique_ptr<TempDir> dir;
    XboardEngine engine = start_with_all_bitbases(dir);
    ASSERT_TRUE(engine.ready) << engine.process->output();
    const struct {
        const char* fen;
        const char* move;
    } cases[] = {
        {"7k/6Q1/5K2/8/8/8/8/Q5r1 b - - 0 1", "g1g7"},   // the only legal move
        {"7k/Q7/8/4Q3/8/2K5/8/4r3 b - - 0 1", "e1e5"},   // Kh8-g8 is mated at once
    };
    for (const auto& c : cases) {
        engine.send(std::string("new\nforce\nsetboard ") + c.fen + "\nsd " + std::to_string(game_depth) + "\ngo");
        bool game_over = false;
        const std::string move = engine.next_move(game_over);
        EXPECT_EQ(coordinate_text(find_legal_move(*make_state(c.fen), move)), c.move) << c.fen << ": \"" << move << "\"";
    }
    EXPECT_EQ(engine.quit(), 0);
}

TEST(EgbbPlay, WonKpkIsConvertedAndDrawnKpkIsHeld) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_TRUE(oracle_loaded());
    std::mt19937 rng(4099);
    for (const std::vector<int>& men : {std::vector<int>{WP}, {BP}}) {
        // The engine with the pawn promotes and mates, against the longest defence.
        const std::string won = longest_mate(men, rng);
        ASSERT_FALSE(won.empty());
        const int distance = mate_plies(oracle_value(*make_state(won.c_str())));
        const GameResult win = play_to_mate(won, distance + kpk_extra_plies);
        EXPECT_TRUE(win.failure.empty()) << won << ": " << win.failure << "\ngame:" << win.trace;
        EXPECT_TRUE(win.mated) << won;

        // The engine without it never lets a drawn position slip, however tempting the traps.
        for (int k = 0; k < 3; ++k) {
            const std::string drawn = critical_draw(men, rng);
            ASSERT_FALSE(drawn.empty());
            const GameResult hold = hold_draw(drawn, draw_plies);
            EXPECT_TRUE(hold.failure.empty()) << drawn << ": " << hold.failure << "\ngame:" << hold.trace;
        }
    }
}

// The match runner ends a game once the bitbases know its result: Fairy-Max against itself
// from a won KQK, adjudicated after White's first move.
TEST(EgbbPlay, TheMatchRunnerAdjudicatesByTheBitbases) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    // The runner reads the library and the files from one folder, as the engine does.
    TempDir dir;
    fs::create_directory(dir.file("egbb"));
    link_library(dir);
    link_all_data(dir);
    ASSERT_TRUE(set_egbb_path((dir.path() + "/egbb/").c_str()));
    load_bitbases();
    ASSERT_TRUE(egbb_loaded.load());

    MatchSettings s;
    EngineSetup fairymax;
    ASSERT_TRUE(known_engine("fairymax", fairymax));
    s.engines = {fairymax, fairymax};
    s.engines[1].name = "Fairy-Max 2";
    s.games = 1;
    s.openings = {Opening{"7k/8/5K2/8/8/8/8/Q7 w - - 0 1", {}}};
    s.game.tc.base_ms = 2000;
    s.game.adjudication.bitbases = true;
    s.pgn_path = dir.file("games.pgn");
    std::ostringstream out;
    MatchReport report;
    ASSERT_TRUE(run_match(s, out, report)) << report.error;
    const std::string pgn = dir.read("games.pgn");
    EXPECT_TRUE(contains(pgn, "[Result \"1-0\"]")) << pgn;
    EXPECT_TRUE(contains(pgn, "White wins by bitbase adjudication")) << pgn;
    EXPECT_TRUE(contains(pgn, "[PlyCount \"1\"]")) << pgn;
}

}  // namespace
