// The runner's rules: moves written back in algebraic notation, engine moves read in every
// notation engines use, and the ends of a game by rule.
#include <gtest/gtest.h>

#include "rules.h"

namespace {

struct SanCase {
    const char* fen;
    const char* coordinates;
    const char* san;
};

TEST(MatchRules, AlgebraicNotationOfMoves) {
    const SanCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "g1f3", "Nf3"},
        // Two knights reach e2: the file tells them apart.
        {"4k3/8/8/8/8/2N5/8/4K1N1 w - - 0 1", "c3e2", "Nce2"},
        // Two rooks on one file: the rank.
        {"7k/R7/8/8/8/8/8/R3K3 w - - 0 1", "a1a4", "R1a4"},
        // Queens on a1, a3 and c1 all reach b2: file and rank.
        {"8/7k/8/8/8/Q7/8/Q1Q1K3 w - - 0 1", "a1b2", "Qa1b2"},
        {"1r5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7b8q", "axb8=Q+"},
        {"1r5k/P7/8/8/8/8/8/4K3 w - - 0 1", "a7a8n", "a8=N"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1g1", "O-O"},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", "e1c1", "O-O-O"},
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2", "e5d6", "exd6"},
        {"rnbqkbnr/pppp1ppp/8/4p3/6P1/5P2/PPPPP2P/RNBQKBNR b KQkq - 0 2", "d8h4", "Qh4#"},
    };
    for (const SanCase& c : cases) {
        Board board;
        ASSERT_TRUE(board.set_fen(c.fen)) << c.fen;
        const Move m = board.parse_move(c.coordinates);
        ASSERT_NE(m, MOVE_NONE) << c.fen << " " << c.coordinates;
        EXPECT_EQ(board.san(m), c.san) << c.fen;
        EXPECT_EQ(Board::coordinates(m), c.coordinates);
        EXPECT_EQ(board.parse_move(c.san), m) << c.san;
    }
}

TEST(MatchRules, EngineMoveNotations) {
    struct Case {
        const char* fen;
        std::vector<const char*> texts;   // all name the same legal move
    };
    const Case cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", {"g1f3", "Nf3", "Ng1-f3", "Ng1f3"}},
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", {"e1g1", "O-O", "0-0", "Ke1-g1"}},
        {"1r5k/P7/8/8/8/8/8/4K3 w - - 0 1", {"a7b8q", "a7b8Q", "axb8=Q", "axb8Q", "a7xb8=Q"}},
    };
    for (const Case& c : cases) {
        Board board;
        ASSERT_TRUE(board.set_fen(c.fen));
        const Move expected = board.parse_move(c.texts[0]);
        ASSERT_NE(expected, MOVE_NONE);
        for (const char* text : c.texts) EXPECT_EQ(board.parse_move(text), expected) << text;
    }
    Board board;
    for (const char* text : {"e2e5", "a1a1", "Nf6", "e1g1", "", "move", "e7e8q"}) {
        EXPECT_EQ(board.parse_move(text), MOVE_NONE) << text;
    }
}

TEST(MatchRules, GameEndsByRule) {
    const std::pair<const char*, RuleStatus> cases[] = {
        {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", RuleStatus::CHECKMATE},
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", RuleStatus::STALEMATE},
        {"4k3/8/8/8/8/8/4P3/R3K3 w - - 100 80", RuleStatus::FIFTY_MOVES},
        {"4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80", RuleStatus::ONGOING},
        {"4k3/8/8/8/8/8/8/4KN2 w - - 0 1", RuleStatus::NO_MATERIAL},
        // Bishops on squares of one colour cannot mate; on both colours, or two knights, can.
        {"4kb2/8/8/8/8/8/8/2B1K3 w - - 0 1", RuleStatus::NO_MATERIAL},
        {"4k1b1/8/8/8/8/8/8/2B1K3 w - - 0 1", RuleStatus::ONGOING},
        {"4k3/8/8/8/8/8/8/3NKN2 w - - 0 1", RuleStatus::ONGOING},
    };
    for (const auto& [fen, status] : cases) {
        Board board;
        ASSERT_TRUE(board.set_fen(fen)) << fen;
        EXPECT_EQ(board.status(), status) << fen;
    }

    // The start position comes back after four and after eight plies: the second return is
    // its third occurrence.
    Board board;
    const char* moves[] = {"Nf3", "Nf6", "Ng1", "Ng8", "Nf3", "Nf6", "Ng1", "Ng8"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(board.status(), RuleStatus::ONGOING) << "before ply " << i;
        board.play(board.parse_move(moves[i]));
    }
    EXPECT_EQ(board.status(), RuleStatus::REPETITION);
}

}  // namespace
