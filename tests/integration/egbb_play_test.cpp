// The engine with Tarnwel's own bitbases and probing library, through the protocol: what the
// loader prints (also for damaged and missing files), "score" against the library's answer,
// and games from three- and four-man endings against a defender that plays from the
// bitbases themselves. The test process loads the same library through dlopen and uses it
// as the oracle, on the engine's own board code.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "san.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The bitbase tools, built beside the engine (tools/egbb), and the endings these tests read:
// KPK and KQKR bring KQK, KRK, KBK and KNK with them.
const std::string generator = std::string(TARNWEL_BUILD_DIR) + "/tools/egbb/tarnwel-egbb";
const std::string library = std::string(TARNWEL_BUILD_DIR) + "/tools/egbb/egbbdll.so";
const std::string data_dir = std::string(TARNWEL_BUILD_DIR) + "/tests/egbb-play-data";
constexpr const char* data_endings = "KPK KQKR";

constexpr int not_found = 99999;
constexpr int move_timeout_ms = 20000;   // a search to the depth below takes milliseconds
constexpr int game_depth = 4;        // "sd" of the games: the bitbases do the rest
constexpr int draw_plies = 40;         // plies played from a drawn position
constexpr int kpk_extra_plies = 20;    // allowance over the stored distance for KPK wins
constexpr int kqkr_extra_plies = 6;    // and for KQKR wins

using LoadFn = void (*)(char*, int, int);
using ProbeFn = int (*)(int, int, int, int, int, int, int, int, int);

// The test data, built once per build tree: every test process of this program runs this, so
// the generator runs under a lock, and again only when it is newer than the files.
void prepare_data() {
    static bool done = false;
    if (done) return;
    ASSERT_TRUE(fs::exists(generator)) << generator << " not built";
    ASSERT_TRUE(fs::exists(library)) << library << " not built";
    fs::create_directories(data_dir);
    const int lock = open((data_dir + "/.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const fs::path stamp = data_dir + "/.generated";
    const bool fresh = fs::exists(stamp) && fs::last_write_time(stamp) >= fs::last_write_time(generator);
    int status = 0;
    if (!fresh) {
        const std::string command = "\"" + generator + "\" --force -o \"" + data_dir + "\" " + data_endings +
                                    " > \"" + data_dir + "/generate.log\" 2>&1";
        status = std::system(command.c_str());
        if (status == 0) std::ofstream(stamp) << "ok\n";
    }
    flock(lock, LOCK_UN);
    close(lock);
    ASSERT_EQ(status, 0) << "bitbase generation failed, see " << data_dir << "/generate.log";
    done = true;
}

// The library in this process, loaded with the intact test data: the oracle.
ProbeFn oracle() {
    static ProbeFn probe = [] {
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return ProbeFn(nullptr);
        auto load = reinterpret_cast<LoadFn>(dlsym(handle, "load_egbb_5men"));
        auto p = reinterpret_cast<ProbeFn>(dlsym(handle, "probe_egbb_5men"));
        if (!load || !p) return ProbeFn(nullptr);
        std::string dir = data_dir;
        testing::internal::CaptureStdout();   // its summary line
        load(dir.data(), 0, 1);
        testing::internal::GetCapturedStdout();
        return p;
    }();
    return probe;
}

// The library's value of a position, read square by square from the board (not from the
// engine's piece lists, which the engine's own probe walks).
int oracle_value(const SearchState& s) {
    int kings[2] = {-1, -1};
    int men[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    for (int sq = 0; sq < 128; ++sq) {
        if (!on_board(sq) || s.board[sq] == EMPTY) continue;
        const int code = s.board[sq];
        if (code == WK || code == BK) {
            kings[code == WK ? WHITE : BLACK] = sq64(sq);
        } else {
            if (count == 3) return not_found;
            men[2 * count] = code;
            men[2 * count + 1] = sq64(sq);
            ++count;
        }
    }
    return oracle()(s.side, kings[WHITE], kings[BLACK], men[0], men[1], men[2], men[3], men[4], men[5]);
}

// Plies to mate of a library value, won or lost.
int mate_plies(int value) { return (10000 - std::abs(value)) / 40; }

std::vector<Move> legal_moves(SearchState& s) {
    s.frame->move_count = 0;
    generate_all(s);
    const std::vector<Move> all(s.frame->moves, s.frame->moves + s.frame->move_count);
    std::vector<Move> out;
    for (const Move m : all) {
        make_move(s, m);
        if (!square_attacked(s, s.side, king_square(s, s.other_side))) out.push_back(m);
        unmake_move(s);
    }
    return out;
}

std::string coordinates(Move m) {
    std::string text;
    for (const int sq : {move_from(m), move_to(m)}) {
        text += char('a' + file_of(sq));
        text += char('1' + rank_of(sq));
    }
    if (move_promotion(m)) text += char(piece_letters[move_promotion(m)] | 0x20);
    return text;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A working directory with the default personality and an "egbb" folder for the library and
// the bitbase files.
std::unique_ptr<TempDir> bitbase_dir(const std::string& extra_ini) {
    auto dir = engine_dir("personality default\nht 16\nbook off\n" + extra_ini);
    dir->make_dir("personality");
    dir->write("personality/default.per",
               read_file(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per"));
    dir->make_dir("egbb");
    return dir;
}

void link_library(const TempDir& dir) { fs::create_symlink(library, dir.file("egbb/egbbdll.so")); }

void link_all_data(const TempDir& dir) {
    for (const auto& entry : fs::directory_iterator(data_dir))
        if (entry.path().extension() == ".egb")
            fs::create_symlink(entry.path(), dir.file("egbb/" + entry.path().filename().string()));
}

// The engine in `dir` after the handshake; `startup` holds everything printed up to
// "feature done=1", which waits for the bitbase loader.
struct Engine {
    std::unique_ptr<EngineProcess> process;
    std::string startup;
    bool ready = false;

    explicit Engine(const TempDir& dir) : process(std::make_unique<EngineProcess>(dir)) {
        process->send("xboard\nprotover 2\n");
        ready = process->wait_for("feature done=1", 30000);
        startup = process->output();
    }
    void send(const std::string& text) { process->send(text + "\n"); }
    // The next line starting with `prefix` (without it), "" when none comes.
    std::string line_starting(const std::string& prefix, int timeout_ms = move_timeout_ms) {
        std::string line;
        while (process->next_line(line, timeout_ms))
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        return "";
    }
    // The engine's next move, or "" when a result line (the game is over: `game_over` is set),
    // another line that means no move is coming, or nothing comes.
    std::string next_move(bool& game_over) {
        std::string line;
        while (process->next_line(line, move_timeout_ms)) {
            if (line.rfind("move ", 0) == 0) return line.substr(5);
            if (line.rfind("1-0 ", 0) == 0 || line.rfind("0-1 ", 0) == 0 || line.rfind("1/2-1/2 ", 0) == 0) {
                game_over = true;
                return "";
            }
            if (line == "no moves" || line.rfind("Illegal move", 0) == 0 || line.rfind("Error (", 0) == 0)
                return "";
        }
        return "";
    }
    int quit() {
        send("quit");
        return process->wait_exit(10000);
    }
};

Engine start_with_all_bitbases(std::unique_ptr<TempDir>& dir) {
    dir = bitbase_dir("egbb_path ./egbb/\negbb_load_type 1\n");
    link_library(*dir);
    link_all_data(*dir);
    return Engine(*dir);
}

// A random position with these men (engine piece codes, kings added) that set_fen accepts.
std::string random_fen(const std::vector<int>& men, std::mt19937& rng) {
    for (;;) {
        char cells[64] = {};
        std::vector<int> codes = {WK, BK};
        codes.insert(codes.end(), men.begin(), men.end());
        bool placed = true;
        for (const int code : codes) {
            const bool pawn = code_kind[code] == PAWN;
            const int sq = pawn ? 8 + int(rng() % 48) : int(rng() % 64);
            if (cells[sq]) placed = false;
            cells[sq] = piece_letters[code];
        }
        if (!placed) continue;
        const std::string fen = placement_fen(cells) + ((rng() & 1) ? " w - - 0 1" : " b - - 0 1");
        init_engine_tables();
        static const auto scratch = std::make_unique<SearchState>();
        if (set_fen(*scratch, fen.c_str())) return fen;
    }
}

// The position of `men` with the longest win (or with `losing`, the longest loss) for the side
// to move among `tries` random ones.
std::string longest_mate(const std::vector<int>& men, std::mt19937& rng, bool losing = false, int tries = 300) {
    std::string best;
    int best_distance = -1;
    for (int n = 0; n < tries; ++n) {
        const std::string fen = random_fen(men, rng);
        const int value = oracle_value(*make_state(fen.c_str()));
        if (value == not_found || value == 0 || (value < 0) != losing) continue;
        if (mate_plies(value) > best_distance) {
            best = fen;
            best_distance = mate_plies(value);
        }
    }
    return best;
}

// The legal move of s that the engine's text names (coordinates or long algebraic), or 0.
Move engine_move(SearchState& s, const std::string& text) {
    SanStatus status = SAN_OK;
    return text.empty() ? MOVE_NONE : parse_san(s, text.c_str(), status);
}

struct GameResult {
    int plies = 0;            // plies played
    bool mated = false;       // the game ended in mate, announced by the engine
    std::string failure;      // set on anything unexpected
    std::string trace;        // the moves, the engine's with the library's value after them
};

// Takes the engine's next move onto `board`. False (with r.failure set) when none comes or it
// is not legal; `game_over` is set instead when the engine announced a result.
bool take_engine_move(Engine& engine, SearchState& board, GameResult& r, bool& game_over) {
    const std::string text = engine.next_move(game_over);
    if (game_over) return false;
    const Move m = engine_move(board, text);
    if (!m) {
        const std::string& out = engine.process->output();
        r.failure = "no legal engine move (\"" + text + "\"); the engine said last:\n" +
                    out.substr(out.size() > 600 ? out.size() - 600 : 0);
        return false;
    }
    make_move(board, m);
    ++r.plies;
    r.trace += ' ';
    r.trace += coordinates(m) + "(" + std::to_string(oracle_value(board)) + ")";
    return true;
}

void take_test_move(Engine& engine, SearchState& board, Move m, GameResult& r) {
    make_move(board, m);
    ++r.plies;
    const std::string text = coordinates(m);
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
    Engine engine = start_with_all_bitbases(dir);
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
    return run_game(fen, [&](Engine& engine, SearchState& board, GameResult& r) {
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
                if (reply.second == not_found) {
                    r.failure = "position not in the bitbases after " + coordinates(reply.first);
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
    return run_game(fen, [&](Engine& engine, SearchState& board, GameResult& r) {
        while (r.plies < max_plies) {
            bool game_over = false;
            if (!take_engine_move(engine, board, r, game_over)) return;
            const int value = oracle_value(board);
            if (value != 0) {
                r.failure = value == not_found ? "position not in the bitbases" : "the draw is lost";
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
                for (const auto& reply : move_values(board)) losing += reply.second > 0 && reply.second != not_found;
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
            losing += reply.second > 0 && reply.second != not_found;
            capture |= move_captured(reply.first) != EMPTY;
        }
        if (!capture && losing > 0 && 2 * losing >= int(replies.size())) return fen;
    }
    return "";
}

// ---------------------------------------------------------------------------------------------

TEST(EgbbPlay, LoaderReportsAndScoreGivesTheLibrarysValue) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_NE(oracle(), nullptr);
    std::unique_ptr<TempDir> dir;
    Engine engine = start_with_all_bitbases(dir);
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
            const std::string said = engine.line_starting("bitbase_score = ");
            ASSERT_FALSE(said.empty()) << fen;
            const int want = oracle_value(*make_state(fen.c_str()));
            EXPECT_EQ(std::atoi(said.c_str()), want) << fen;
            decided += want != 0 && want != not_found;
        }
    }
    EXPECT_GT(decided, 100);

    // Facts: mate in one scores 10000 - 40, checkmated -10000, for either colour; five men are
    // not loaded; six men are evaluated.
    const struct {
        const char* fen;
        const char* line;
    } cases[] = {
        {"4k3/8/4K3/8/8/8/8/R7 w - - 0 1", "bitbase_score = 9960"},
        {"r7/8/8/8/8/4k3/8/4K3 b - - 0 1", "bitbase_score = 9960"},
        {"R3k3/8/4K3/8/8/8/8/8 b - - 0 1", "bitbase_score = -10000"},
        {"4k3/8/4K3/8/8/8/8/R2Q2r1 w - - 0 1", "bitbase_score = 99999"},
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
    ASSERT_NE(oracle(), nullptr);
    const auto copy = [](const TempDir& dir, const char* file) {
        fs::copy_file(data_dir + "/" + file, dir.file(std::string("egbb/") + file));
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
        fs::create_symlink(data_dir + "/KPK.egb", dir.file("egbb/KPK.egb"));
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
        Engine engine(*dir);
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

        // "score": the library's value where the ending loaded, else its "not found".
        for (const auto& [fen, loaded] : {std::pair{kqk, c.kqk_loaded}, std::pair{kpk, c.kpk_loaded}}) {
            engine.send("setboard " + fen + "\nscore");
            const std::string said = engine.line_starting("bitbase_score = ");
            ASSERT_FALSE(said.empty()) << fen;
            EXPECT_EQ(std::atoi(said.c_str()), loaded ? oracle_value(*make_state(fen.c_str())) : not_found) << fen;
        }
        // And it plays.
        engine.send("new\nforce\nsetboard " + kqk + "\nsd 3\ngo");
        bool game_over = false;
        const std::string move = engine.next_move(game_over);
        EXPECT_NE(engine_move(*make_state(kqk.c_str()), move), MOVE_NONE) << move;
        EXPECT_EQ(engine.quit(), 0);
    }
}

TEST(EgbbPlay, MatesFromKqkAndKrkWithinTheStoredDistance) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_NE(oracle(), nullptr);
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
    ASSERT_NE(oracle(), nullptr);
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
    ASSERT_NE(oracle(), nullptr);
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
    Engine engine = start_with_all_bitbases(dir);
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
        const Move m = engine_move(*make_state(c.fen), move);
        EXPECT_EQ(m ? coordinates(m) : move, c.move) << c.fen << ": \"" << move << "\"";
    }
    EXPECT_EQ(engine.quit(), 0);
}

TEST(EgbbPlay, WonKpkIsConvertedAndDrawnKpkIsHeld) {
    ASSERT_NO_FATAL_FAILURE(prepare_data());
    ASSERT_NE(oracle(), nullptr);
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

}  // namespace
