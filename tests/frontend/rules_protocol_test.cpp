// The rules through the real binary: perft, the move list, the game record and move entry.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "position/position.h"
#include "support/rules.h"
#include "support/test_support.h"

namespace {

std::string run(const std::string& input) {
    auto dir = engine_dir("");
    // protover waits for the bitbase loader, whose lines could otherwise land anywhere.
    const EngineRun r = run_engine(*dir, "protover 2\n" + input + "quit\n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    return r.output;
}

std::string hex_key(const char* fen) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx",
                  static_cast<unsigned long long>(make_state(fen)->key));
    return buf;
}

// The board as "d" prints it, from a FEN placement.
std::string board_text(const std::string& placement) {
    std::string out = "\n\t";
    for (char c : placement) {
        if (c == '/') out += "\n\t";
        else if (c >= '1' && c <= '8') out += std::string(size_t(c - '0'), '_');
        else out += c;
    }
    return out + "\n";
}

}  // namespace

TEST(RulesProtocol, Perft) {
    const std::string out = run("perft 1\nperft 0\nperft -2\nperft\nperft 3\n");
    // Depth 1 prints no progress dots; depths below 1 are refused, not counted.
    EXPECT_EQ(count_of(out, "\nnodes 20\n"), 1);
    for (const char* depth : {"0", "-2"}) {
        EXPECT_TRUE(contains(out, std::string("Error (perft takes a depth of 1 or more): ") + depth + "\n"))
            << depth;
    }
    EXPECT_EQ(count_of(out, "Error (perft takes"), 3);
    EXPECT_TRUE(contains(out, "): 0\n" + std::string(20, '.') + "\nnodes 8902\n"));

    const std::string kiwipete = run(
        "setboard r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -\n"
        "perft 3\n");
    EXPECT_TRUE(contains(kiwipete, std::string(48, '.') + "\nnodes 97862\n"));
}

TEST(RulesProtocol, MovesListsTheLegalMovesInOrder) {
    const std::string out = run("moves\n");
    const std::string expected =
        "g1 h3 N _ _ ep = 0 cst=0\ng1 f3 N _ _ ep = 0 cst=0\nb1 c3 N _ _ ep = 0 cst=0\n"
        "b1 a3 N _ _ ep = 0 cst=0\nh2 h3 P _ _ ep = 0 cst=0\nh2 h4 P _ _ ep = 0 cst=0\n";
    EXPECT_TRUE(contains(out, expected));
    EXPECT_TRUE(contains(out, "a2 a4 P _ _ ep = 0 cst=0\n"));
    EXPECT_EQ(count_of(out, " ep = "), 20);

    // Captures first (en passant, promotions), castling flags, and no move that leaves the
    // king attacked (the knight on d2 is pinned by the bishop on b4).
    const std::string special = run(
        "setboard r3k2r/1P6/8/3pP3/1b6/8/3N4/R3K2R w KQkq d6 0 1\n"
        "moves\n");
    EXPECT_TRUE(contains(special, "b7 a8 P r Q ep = 0 cst=0\nb7 a8 P r N ep = 0 cst=0\n"
                                  "b7 a8 P r R ep = 0 cst=0\nb7 a8 P r B ep = 0 cst=0\n"
                                  "b7 b8 P _ Q ep = 0 cst=0\ne5 d6 P p _ ep = 268435456 cst=0\n"));
    EXPECT_TRUE(contains(special, "e1 g1 K _ _ ep = 0 cst=536870912\n"));
    EXPECT_TRUE(contains(special, "e1 c1 K _ _ ep = 0 cst=536870912\n"));
    EXPECT_TRUE(contains(special, "b7 b8 P _ N ep = 0 cst=0\n"));
    EXPECT_FALSE(contains(special, "d2 "));
}

TEST(RulesProtocol, HistoryPrintsTheRecordsSinceTheSetUp) {
    const std::string out = run("force\ne2e4\ne7e5\ng1f3\nhistory\n");
    const std::string k0 = hex_key(start_fen);
    const std::string k1 =
        hex_key("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1");
    const std::string k2 =
        hex_key("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2");
    EXPECT_TRUE(contains(out,
                         "0. e2 e4 P _ _ ep = 0 cst=0 cst=15 ep=a1 fif=0 chk=0 hkey " + k0 +
                             "\n1. e7 e5 p _ _ ep = 0 cst=0 cst=15 ep=e3 fif=0 chk=0 hkey " + k1 +
                             "\n2. g1 f3 N _ _ ep = 0 cst=0 cst=15 ep=e6 fif=0 chk=0 hkey " + k2 +
                             "\n"))
        << out;

    // After a set-up the numbering starts at the set-up's ply, and a check shows in chk.
    const std::string setup =
        run("force\nsetboard 4k3/8/8/8/8/8/8/R3K3 w Q - 3 20\na1a8\nhistory\n");
    EXPECT_TRUE(contains(setup, "38. a1 a8 R _ _ ep = 0 cst=0 cst=2 ep=a1 fif=3 chk=1 hkey "))
        << setup;
    EXPECT_FALSE(contains(setup, "37. "));
}

TEST(RulesProtocol, MoveEntry) {
    // Upper case is accepted; a promotion needs its letter; the letter picks the piece.
    const std::string out = run(
        "force\nsetboard 4k3/1P6/8/8/8/8/4P3/4K3 w - - 0 1\n"
        "E2E4\nE8F7\nb7b8\nb7b8N\nd\n");
    EXPECT_FALSE(contains(out, "Error (unknown command): e2e4"));
    EXPECT_FALSE(contains(out, "Error (unknown command): e8f7"));
    EXPECT_TRUE(contains(out, "Error (unknown command): b7b8\n"));
    EXPECT_TRUE(contains(out, board_text("1N6/5k2/8/8/4P3/8/8/4K3")));

    const std::string queen = run(
        "force\nsetboard 7k/4P3/8/8/8/8/8/4K3 w - - 0 1\ne7e8\ne7e8Q\nd\n");
    EXPECT_TRUE(contains(queen, "Error (unknown command): e7e8\n"));
    EXPECT_TRUE(contains(queen, board_text("4Q2k/8/8/8/8/8/8/4K3")));
}

TEST(RulesProtocol, BadMoveTextIsRefusedAndChangesNothing) {
    // Malformed, illegal (into check, pinned man, wrong side, no such move), too long; the
    // error shows the word with its first, third and fifth characters lowered.
    const std::string out = run(
        "force\nsetboard 4k3/8/8/8/1b6/8/3N4/4K3 w - - 0 1\n"
        "XYZ\ne1e2e4\nd2f3\ne8e7\ni2i4\ne1d1x\nd2\nE1F3\nd\n");
    const char* refused[] = {"xYz", "e1e2e4", "d2f3", "e8e7", "i2i4", "d2", "e1f3"};
    for (const char* word : refused) {
        EXPECT_TRUE(contains(out, std::string("Error (unknown command): ") + word + "\n"))
            << word << "\n" << out;
    }
    // "e1d1x": a fifth character that names no piece means no promotion: the king moves.
    EXPECT_FALSE(contains(out, "Error (unknown command): e1d1x"));
    EXPECT_TRUE(contains(out, board_text("4k3/8/8/8/1b6/8/3N4/3K4")));
}

namespace {

// A legal game of `plies` plies from `fen` without a result on the way: no capture, no
// promotion, a pawn move before the fifty-move rule ends it, no position repeated.
std::vector<std::string> long_game(const char* fen, int plies) {
    auto state = make_state(fen);
    SearchState& s = *state;
    std::mt19937 random(7);
    std::set<std::pair<uint64_t, int>> seen;
    std::vector<std::string> moves;
    while (int(moves.size()) < plies) {
        const bool pawn_due = s.halfmove_clock >= 90;
        std::vector<Move> choice;
        for (const Move m : rules_test::legal_moves(s)) {
            if (move_captured(m) != EMPTY || move_promotion(m) != EMPTY) continue;
            if ((code_kind[move_piece(m)] == PAWN) != pawn_due) continue;
            make_move(s, m);
            const bool fresh = !seen.count({s.key, s.side}) && !rules_test::legal_moves(s).empty();
            unmake_move(s);
            if (fresh) choice.push_back(m);
        }
        if (choice.empty()) break;
        const Move m = choice[random() % choice.size()];
        if (code_kind[move_piece(m)] == PAWN) seen.clear();
        make_move(s, m);
        seen.insert({s.key, s.side});
        moves.push_back(rules_test::coordinate_text(m));
    }
    return moves;
}

}  // namespace

TEST(RulesProtocol, LongGamesArePlayedAndTakenBack) {
    // Longer than the 929 plies the game once held and than a search object's ring: every
    // move is taken, the engine answers "go", and the whole game can be taken back.
    const char* fen = "n3k2n/pppp4/8/8/8/8/4PPPP/N3K2N w - - 0 1";
    const std::vector<std::string> moves = long_game(fen, 2400);
    ASSERT_EQ(moves.size(), 2400u);
    std::string input = std::string("force\nsetboard ") + fen + "\n";
    for (const std::string& m : moves) input += m + "\n";
    input += "sd 3\ngo\nforce\n";
    for (size_t i = 0; i <= moves.size() + 1; ++i) input += "undo\n";
    input += "d\n";
    const std::string out = run(input);
    EXPECT_FALSE(contains(out, "Error")) << out.substr(0, 2000);
    EXPECT_FALSE(contains(out, "1/2-1/2")) << out.substr(0, 2000);
    EXPECT_EQ(count_of(out, "\nmove "), 1) << out.substr(0, 2000);
    EXPECT_TRUE(contains(out, board_text("n3k2n/pppp4/8/8/8/8/4PPPP/N3K2N")));
}

TEST(RulesProtocol, LateMoveNumbersArePlayed) {
    for (const char* number : {"466", "100000"}) {
        const std::string out =
            run(std::string("setboard 4k3/8/8/8/8/8/4P3/4K3 w - - 0 ") + number + "\nsd 3\ngo\n");
        EXPECT_FALSE(contains(out, "Illegal position")) << number;
        EXPECT_TRUE(contains(out, "\nmove ")) << number << "\n" << out;
    }
}
