// The UCI protocol through the real binary: the choice of protocol by the first line, the
// handshake and its options, position set-up and its refusals, go with its limits, the info
// and bestmove lines, and the lines a search takes while it runs (isready, stop, ponderhit).
// Every move the engine names is checked against the legal moves of the position as the test
// keeps it.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "support/engine_game.h"

using namespace engine_game;

namespace {

constexpr int WAIT_MS = 60000;

std::vector<std::string> words_of(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool starts_with(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

// The engine after "uci" and "isready", read line by line.
class UciEngine {
public:
    explicit UciEngine(const TempDir& dir, bool handshake = true) : p_(dir) {
        if (!handshake) return;
        send("uci");
        handshake_lines = until("uciok");
        send("isready");
        until("readyok");
    }

    void send(const std::string& line) { p_.send(line + "\n"); }

    // Lines up to and including the first that starts with `prefix` (the test fails when it
    // does not come).
    std::vector<std::string> until(const std::string& prefix) {
        std::vector<std::string> lines;
        std::string line;
        while (p_.next_line(line, WAIT_MS)) {
            lines.push_back(line);
            if (starts_with(line, prefix)) return lines;
        }
        ADD_FAILURE() << "no line starting with \"" << prefix << "\"; got:\n" << p_.output();
        return lines;
    }

    // The lines of a search up to its bestmove, and the bestmove's words.
    std::vector<std::string> search(const std::string& go, std::vector<std::string>& best) {
        send(go);
        std::vector<std::string> lines = until("bestmove");
        best = lines.empty() ? std::vector<std::string>{} : words_of(lines.back());
        return lines;
    }

    // Everything printed before a readyok that follows all lines sent so far.
    std::vector<std::string> sync() {
        send("isready");
        return until("readyok");
    }

    EngineProcess& process() { return p_; }
    std::vector<std::string> handshake_lines;

private:
    EngineProcess p_;
};

int count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += starts_with(l, prefix);
    return n;
}

// The board print of the test's own position, as "d" prints the engine's.
std::string board_text(const SearchState& s) {
    std::string out;
    for (int rank = 7; rank >= 0; --rank) {
        out += "\t";
        for (int file = 0; file < 8; ++file) out += piece_letters[s.board[rank * 16 + file]];
        out += "\n";
    }
    return out;
}

std::string board_of(UciEngine& e) {
    e.send("d");
    std::string board;
    for (int rank = 0; rank < 8; ++rank) {
        std::string line;
        do {
            if (!e.process().next_line(line, WAIT_MS)) return board;
        } while (!starts_with(line, "\t"));
        board += line + "\n";
    }
    return board;
}

// The test's position after a FEN and coordinate moves, which must all be legal.
std::unique_ptr<TrackedGame> tracked(const std::string& fen, const std::vector<std::string>& moves) {
    auto game = std::make_unique<TrackedGame>(fen.c_str());
    for (const std::string& m : moves) {
        const Move legal = rules_test::find_legal_move(game->state(), m);
        EXPECT_NE(legal, MOVE_NONE) << m;
        if (legal) game->play(legal);
    }
    return game;
}

// Checks an info line's fields and that its pv is a legal line from the position.
void check_info_pv(const std::string& line, const std::string& fen,
                   const std::vector<std::string>& moves) {
    const std::vector<std::string> w = words_of(line);
    std::map<std::string, bool> seen;
    size_t pv_at = 0;
    for (size_t i = 1; i < w.size(); ++i) {
        seen[w[i]] = true;
        if (w[i] == "pv") {
            pv_at = i + 1;
            break;
        }
    }
    for (const char* field : {"depth", "seldepth", "score", "nodes", "nps", "time", "hashfull",
                              "tbhits", "pv"})
        EXPECT_TRUE(seen[field]) << field << " missing in: " << line;
    EXPECT_TRUE(seen["cp"] || seen["mate"]) << line;
    ASSERT_LT(pv_at, w.size()) << "empty pv: " << line;
    auto game = tracked(fen, moves);
    for (size_t i = pv_at; i < w.size(); ++i) {
        const Move m = rules_test::find_legal_move(game->state(), w[i]);
        ASSERT_NE(m, MOVE_NONE) << "illegal pv move " << w[i] << " in: " << line;
        game->play(m);
    }
}

// A bestmove line: "bestmove M [ponder P]", M legal in the position and P legal after it.
void check_bestmove(const std::vector<std::string>& best, const std::string& fen,
                    const std::vector<std::string>& moves) {
    ASSERT_GE(best.size(), 2u);
    ASSERT_EQ(best[0], "bestmove");
    auto game = tracked(fen, moves);
    const Move m = rules_test::find_legal_move(game->state(), best[1]);
    ASSERT_NE(m, MOVE_NONE) << "illegal bestmove " << best[1];
    if (best.size() == 2) return;
    ASSERT_EQ(best.size(), 4u);
    EXPECT_EQ(best[2], "ponder");
    game->play(m);
    EXPECT_NE(rules_test::find_legal_move(game->state(), best[3]), MOVE_NONE)
        << "illegal ponder move " << best[3];
}

std::unique_ptr<TempDir> uci_dir() { return default_engine_dir("ht 16\n"); }

const std::string kStart = start_fen;

}  // namespace

TEST(UciProtocol, HandshakeNamesTheEngineAndEveryOption) {
    auto dir = uci_dir();
    UciEngine e(*dir);
    const std::vector<std::string>& lines = e.handshake_lines;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "uciok");
    EXPECT_EQ(count_starting(lines, "id name Tarnwel " + std::string(ENGINE_VERSION)), 1);
    EXPECT_EQ(count_starting(lines, "id author "), 1);

    // Each option once, with its type; a spin's default lies within its bounds.
    const std::map<std::string, std::string> expected = {
        {"Hash", "spin"},      {"Threads", "spin"},      {"Ponder", "check"},
        {"OwnBook", "check"},  {"Book File", "string"},  {"Personality", "combo"},
        {"EGBB Path", "string"}, {"EGBB Cache", "spin"}, {"Clear Hash", "button"},
        {"Move Overhead", "spin"}};
    std::map<std::string, std::vector<std::string>> options;
    for (const std::string& line : lines) {
        if (!starts_with(line, "option name ")) continue;
        const size_t type_at = line.find(" type ");
        ASSERT_NE(type_at, std::string::npos) << line;
        const std::string name = line.substr(12, type_at - 12);
        EXPECT_EQ(options.count(name), 0u) << "twice: " << name;
        options[name] = words_of(line.substr(type_at + 6));
    }
    ASSERT_EQ(options.size(), expected.size());
    for (const auto& [name, type] : expected) {
        ASSERT_EQ(options.count(name), 1u) << name;
        const std::vector<std::string>& w = options[name];
        EXPECT_EQ(w[0], type) << name;
        if (type == "spin") {
            ASSERT_EQ(w.size(), 7u) << name;
            const int value = std::stoi(w[2]), low = std::stoi(w[4]), high = std::stoi(w[6]);
            EXPECT_LE(low, value) << name;
            EXPECT_LE(value, high) << name;
        }
    }
    EXPECT_EQ(options["Hash"][2], "16");
    EXPECT_EQ(options["Threads"][6], "8");
    // The combo offers the personality files; the one loaded is the default.
    const std::vector<std::string>& personality = options["Personality"];
    EXPECT_EQ(personality[2], "default");
    EXPECT_NE(std::find(personality.begin(), personality.end(), "var"), personality.end());

    // Before uciok, nothing but the engine's name, its options and comments.
    for (const std::string& line : lines) {
        EXPECT_TRUE(starts_with(line, "id ") || starts_with(line, "option ") ||
                    starts_with(line, "info string ") || line == "uciok" ||
                    // what the settings file printed before "uci" came
                    starts_with(line, "ht ") || starts_with(line, "processors") ||
                    starts_with(line, "EgbbProbe") || starts_with(line, "loading_time"))
            << line;
    }
}

TEST(UciProtocol, OnlyTheFirstLineChoosesUci) {
    struct Case {
        const char* input;
        const char* answer;
    };
    const Case cases[] = {
        // UCI: xboard's words are unknown; an unknown word is skipped and the line goes on.
        {"uci\nnew\nisready\n", "info string unknown command new\n"},
        {"uci\nxyzzy isready\n", "readyok\n"},
        // xboard from a first line that is not "uci"; "uci" later is no command.
        {"xboard\nuci\n", "Error (unknown command): uci\n"},
        {"new\nuci\n", "Error (unknown command): uci\n"},
    };
    for (const Case& c : cases) {
        auto dir = uci_dir();
        const EngineRun r = run_engine(*dir, c.input);
        EXPECT_EQ(r.exit_code, 0) << c.input;
        EXPECT_TRUE(contains(r.output, c.answer)) << c.input << "\n" << r.output;
        EXPECT_EQ(contains(r.output, "uciok"), std::string(c.input).rfind("uci\n", 0) == 0)
            << c.input;
    }
}

TEST(UciProtocol, PositionSetsUpAndContinuesTheGame) {
    struct Case {
        std::string command;
        const char* fen;
        std::vector<std::string> moves;
    };
    const char* castling_fen = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const char* promotion_fen = "1n5k/P7/8/8/8/8/8/K7 w - - 0 1";
    // A game of more words than an xboard line keeps: 300 plies of knight moves, then e2e4.
    std::vector<std::string> long_game;
    for (int i = 0; i < 75; ++i) long_game.insert(long_game.end(), {"g1f3", "g8f6", "f3g1", "f6g8"});
    long_game.push_back("e2e4");
    std::string long_command = "position startpos moves";
    for (const std::string& m : long_game) long_command += " " + m;
    const Case cases[] = {
        {"position startpos", start_fen, {}},
        {"position startpos moves e2e4 e7e5 g1f3", start_fen, {"e2e4", "e7e5", "g1f3"}},
        // The same game one move on, then taken back two moves, then another line.
        {"position startpos moves e2e4 e7e5 g1f3 b8c6", start_fen, {"e2e4", "e7e5", "g1f3", "b8c6"}},
        {"position startpos moves e2e4 e7e5", start_fen, {"e2e4", "e7e5"}},
        {"position startpos moves d2d4 d7d5", start_fen, {"d2d4", "d7d5"}},
        // Castling is the king's move; both sides castle.
        {"position fen r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1 moves e1g1 e8c8", castling_fen,
         {"e1g1", "e8c8"}},
        // Promotions with their letter, a capture among them.
        {"position fen 1n5k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7b8n", promotion_fen, {"a7b8n"}},
        {"position fen 1n5k/P7/8/8/8/8/8/K7 w - - 0 1 moves a7a8q", promotion_fen, {"a7a8q"}},
        // A FEN without its counters.
        {"position fen 4k3/8/8/8/8/8/4P3/4K3 b - -", "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1", {}},
        {long_command, start_fen, long_game},
    };
    auto dir = uci_dir();
    UciEngine e(*dir);
    for (const Case& c : cases) {
        e.send(c.command);
        auto game = tracked(c.fen, c.moves);
        EXPECT_EQ(board_of(e), board_text(game->state())) << c.command;
        // The side to move is right: the engine's move is legal in the test's position.
        std::vector<std::string> best;
        e.search("go depth 1", best);
        check_bestmove(best, c.fen, c.moves);
    }
}

TEST(UciProtocol, BadPositionIsRefusedAndThePositionKept) {
    const char* const bad[] = {
        "position startpos moves e2e4 e7e5 e1e2 e8e7 e2e5",   // illegal last move
        "position startpos moves e2e4 zz",                    // no move at all
        "position startpos moves e2e4 e2e4",                  // a move of the wrong side
        "position startpos moves e7e8q",
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1",              // no kings
        "position fen 4k3/8/8/8/8/8/8/4KK2 w - - 0 1",         // two white kings
        "position fen rnbqkbnr/pppppppp w",                    // cut short
        "position fen",
        "position",
        "position somewhere",
    };
    auto dir = uci_dir();
    UciEngine e(*dir);
    const std::vector<std::string> kept = {"d2d4", "g8f6"};
    e.send("position startpos moves d2d4 g8f6");
    const std::string board = board_text(tracked(kStart, kept)->state());
    for (const char* command : bad) {
        e.send(command);
        const std::vector<std::string> lines = e.sync();
        EXPECT_EQ(count_starting(lines, "info string position refused"), 1) << command;
        EXPECT_EQ(board_of(e), board) << command;
    }
    // The game goes on from the kept position.
    std::vector<std::string> best;
    e.search("go depth 2", best);
    check_bestmove(best, kStart, kept);
    e.send("quit");
    EXPECT_EQ(e.process().wait_exit(), 0);
}

TEST(UciProtocol, GoGivesLegalInfoLinesAndOneBestmove) {
    struct Case {
        const char* go;
        const char* fen;
        std::vector<std::string> moves;
    };
    const char* middle_game = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    const Case cases[] = {
        {"go depth 5", start_fen, {"e2e4", "c7c5"}},
        {"go nodes 20000", middle_game, {}},
        {"go movetime 300", middle_game, {"e1g1"}},
        {"go wtime 2000 btime 2000 winc 100 binc 100", start_fen, {}},
        {"go wtime 3000 btime 3000 movestogo 2", middle_game, {}},
        {"go btime 500 wtime 9000", start_fen, {"g1f3"}},
        // A mate in two is found and the search stops by itself.
        {"go mate 2", "6k1/5ppp/8/8/8/8/5PPP/1R4K1 w - - 0 1", {}},
    };
    auto dir = uci_dir();
    UciEngine e(*dir);
    for (const Case& c : cases) {
        std::string position = "position fen " + std::string(c.fen);
        if (!c.moves.empty()) {
            position += " moves";
            for (const std::string& m : c.moves) position += " " + m;
        }
        e.send(position);
        std::vector<std::string> best;
        const std::vector<std::string> lines = e.search(c.go, best);
        check_bestmove(best, c.fen, c.moves);
        int infos = 0;
        for (const std::string& line : lines) {
            if (!starts_with(line, "info ") || line.find(" pv ") == std::string::npos) continue;
            ++infos;
            check_info_pv(line, c.fen, c.moves);
        }
        EXPECT_GT(infos, 0) << c.go;
        if (std::string(c.go) == "go mate 2") {
            EXPECT_EQ(best[1], "b1b8");
            bool mate_line = false;
            for (const std::string& line : lines) mate_line |= contains(line, "score mate 1 ");
            EXPECT_TRUE(mate_line);
        }
        // Nothing more comes: the next readyok follows at once.
        EXPECT_EQ(count_starting(e.sync(), "bestmove"), 0) << c.go;
    }
}

TEST(UciProtocol, SearchmovesAndFixedDepth) {
    auto dir = uci_dir();
    UciEngine e(*dir);
    e.send("position startpos");
    std::vector<std::string> best;
    const std::vector<std::string> lines = e.search("go depth 4 searchmoves a2a3 h2h3", best);
    ASSERT_GE(best.size(), 2u);
    EXPECT_TRUE(best[1] == "a2a3" || best[1] == "h2h3") << best[1];
    int deepest = 0;
    for (const std::string& line : lines) {
        const std::vector<std::string> w = words_of(line);
        if (w.size() > 2 && w[0] == "info" && w[1] == "depth") deepest = std::max(deepest, std::stoi(w[2]));
    }
    EXPECT_EQ(deepest, 4);
}

TEST(UciProtocol, NoMoveOrOneMove) {
    struct Case {
        const char* fen;
        const char* bestmove;
    };
    const Case cases[] = {
        {"3R3k/6pp/8/8/8/8/8/7K b - - 0 1", "bestmove 0000"},     // mated
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", "bestmove 0000"},      // mated
        {"7k/5Q2/5K2/8/8/8/8/8 b - - 0 1", "bestmove 0000"},      // stalemate
        {"k7/8/1K6/8/8/8/8/2R5 b - - 0 1", "bestmove a8b8"},      // the one legal move
    };
    auto dir = uci_dir();
    UciEngine e(*dir);
    for (const Case& c : cases) {
        e.send(std::string("position fen ") + c.fen);
        std::vector<std::string> best;
        e.search("go wtime 60000 btime 60000", best);
        std::string line;
        for (const std::string& w : best) line += (line.empty() ? "" : " ") + w;
        EXPECT_EQ(line.substr(0, std::string(c.bestmove).size()), c.bestmove) << c.fen;
        EXPECT_EQ(count_starting(e.sync(), "bestmove"), 0) << c.fen;
    }
}

TEST(UciProtocol, InfiniteSearchWaitsForStopAndAnswersIsready) {
    // In the first position the search ends by itself at once (one legal move), in the second
    // it never does; either way bestmove comes once, after stop, and isready is answered.
    struct Case {
        const char* position;
        const char* go;
        const char* end;
    };
    const Case cases[] = {
        {"position fen k7/8/1K6/8/8/8/8/2R5 b - - 0 1", "go infinite", "stop"},
        {"position startpos moves e2e4", "go infinite", "stop"},
        {"position startpos moves e2e4", "go ponder wtime 1000 btime 1000", "stop"},
        {"position fen k7/8/1K6/8/8/8/8/2R5 b - - 0 1", "go ponder wtime 5000 btime 5000",
         "ponderhit"},
        // A ponder search that goes on after ponderhit ends by its clock.
        {"position startpos moves e2e4", "go ponder wtime 1000 btime 1000", "ponderhit"},
    };
    auto dir = uci_dir();
    UciEngine e(*dir);
    for (const Case& c : cases) {
        e.send(c.position);
        e.send(c.go);
        // Searching (or done and waiting): isready is answered, no bestmove yet.
        e.until("info");
        EXPECT_EQ(count_starting(e.sync(), "bestmove"), 0) << c.position << " " << c.go;
        EXPECT_EQ(count_starting(e.sync(), "bestmove"), 0) << c.position << " " << c.go;
        e.send(c.end);
        const std::vector<std::string> lines = e.until("bestmove");
        ASSERT_FALSE(lines.empty());
        const std::string fen = std::string(c.position).find("fen ") != std::string::npos
                                    ? std::string(c.position).substr(13)
                                    : kStart;
        const std::vector<std::string> moves =
            fen == kStart ? std::vector<std::string>{"e2e4"} : std::vector<std::string>{};
        check_bestmove(words_of(lines.back()), fen, moves);
        EXPECT_EQ(count_starting(e.sync(), "bestmove"), 0) << c.go;
    }
}

TEST(UciProtocol, QuitOrEndOfInputDuringASearch) {
    for (const char* end : {"quit\n", ""}) {
        auto dir = uci_dir();
        const EngineRun r =
            run_engine(*dir, std::string("uci\nposition startpos\ngo infinite\n") + end);
        EXPECT_EQ(r.exit_code, 0) << end;
        EXPECT_FALSE(r.timed_out) << end;
        EXPECT_EQ(count_of(r.output, "bestmove "), 1) << end;
    }
}

TEST(UciProtocol, OptionsChangeWhatTheHandshakeShows) {
    auto dir = uci_dir();
    UciEngine e(*dir);
    e.send("setoption name Hash value 32");
    e.send("setoption name threads value 2");   // names without regard to case
    e.send("setoption name Move Overhead value 100");
    e.send("setoption name OwnBook value false");
    e.send("setoption name Ponder value true");
    e.send("setoption name Clear Hash");
    e.send("setoption name Personality value nosuchfile");
    e.send("setoption name No Such Option value 3");
    const std::vector<std::string> replies = e.sync();
    EXPECT_EQ(count_starting(replies, "info string Personality nosuchfile not found"), 1);
    EXPECT_EQ(count_starting(replies, "info string unknown option No Such Option"), 1);
    e.send("uci");
    const std::vector<std::string> lines = e.until("uciok");
    for (const char* shown : {"option name Hash type spin default 32 ",
                              "option name Threads type spin default 2 ",
                              "option name Move Overhead type spin default 100 ",
                              "option name OwnBook type check default false",
                              "option name Ponder type check default true",
                              "option name Personality type combo default default "})
        EXPECT_EQ(count_starting(lines, shown), 1) << shown;

    // With two threads the engine still plays legal moves.
    e.send("position startpos moves e2e4");
    std::vector<std::string> best;
    e.search("go depth 6", best);
    check_bestmove(best, kStart, {"e2e4"});
}
