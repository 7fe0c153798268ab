// Game-result detection: mate for either side, stalemate, repetition (counted only since the
// set-up), the fifty-move rule behind mate, and insufficient material; in-process on move
// sequences, and through the real binary with the exact result lines.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frontend.h"
#include "movegen/movegen.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

// Plays coordinate move text such as "e2e4" or "e7e8q" (pseudo-legal list match, like the
// move entry); false when no generated move matches.
bool play(SearchState& s, const std::string& text) {
    const int from = (text[1] - '1') * 16 + (text[0] - 'a');
    const int to = (text[3] - '1') * 16 + (text[2] - 'a');
    int promotion = 0;
    if (text.size() > 4) {
        const char* kinds = "qrbn";
        promotion = int(std::strchr(kinds, text[4]) - kinds) + QUEEN + (s.side == BLACK ? 6 : 0);
    }
    s.frame->move_count = 0;
    generate_captures(s);
    generate_quiets(s);
    for (int i = 0; i < s.frame->move_count; ++i) {
        const Move m = s.frame->moves[i];
        if (move_from(m) == from && move_to(m) == to && move_promotion(m) == promotion) {
            make_move(s, m);
            return true;
        }
    }
    return false;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

struct Judged {
    int code;
    std::string output;
};

Judged judge(SearchState& s) {
    testing::internal::CaptureStdout();
    const int code = check_game_result(s);
    return {code, testing::internal::GetCapturedStdout()};
}

struct GameCase {
    const char* what;
    const char* fen;
    const char* moves;
    int code;            // after the last move
    const char* line;    // printed after the last move
};

const GameCase game_cases[] = {
    {"fool's mate", start_fen, "f2f3 e7e5 g2g4 d8h4", 2, "0-1 {Black mates}\n"},
    {"scholar's mate", start_fen, "e2e4 e7e5 d1h5 b8c6 f1c4 g8f6 h5f7", 1,
     "1-0 {White mates}\n"},
    // The queen may not start on f6: Black would stand in check with White to move, which
    // set_fen refuses. From f1 the same move to f7 stalemates.
    {"stalemate", "7k/8/6K1/8/8/8/8/5Q2 w - - 0 1", "f1f7", 3, "1/2-1/2 {Stalemate}\n"},
    {"third occurrence after eight knight moves", start_fen,
     "g1f3 g8f6 f3g1 f6g8 g1f3 g8f6 f3g1 f6g8", 3, "1/2-1/2 {Draw by repetition}\n"},
    {"hundredth quiet ply", "4k3/8/8/8/8/8/8/R3K3 w - - 99 80", "a1a2", 3,
     "1/2-1/2 {Draw by fifty move rule}\n"},
    {"a pawn move resets the count", "4k3/8/8/8/8/8/4P3/R3K3 w - - 99 80", "e2e4", 0, ""},
    {"mate on the hundredth ply is mate", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80", "a1a8", 1,
     "1-0 {White mates}\n"},
    {"stalemate on the hundredth ply is stalemate", "7k/8/6K1/8/8/8/8/5Q2 w - - 99 80", "f1f7",
     3, "1/2-1/2 {Stalemate}\n"},
    {"capture down to king and bishop", "4k3/8/8/8/8/8/3r4/2B1K3 w - - 0 1", "e1d2", 3,
     "1/2-1/2 {Draw by insufficent material}\n"},
    {"repetition before the fifty-move rule", "4k3/8/8/8/8/8/8/R3K3 w - - 92 80",
     "a1a2 e8d8 a2a1 d8e8 a1a2 e8d8 a2a1 d8e8", 3, "1/2-1/2 {Draw by repetition}\n"},
};

}  // namespace

TEST(GameResult, MoveSequences) {
    for (const GameCase& c : game_cases) {
        auto s = make_state(c.fen);
        const std::vector<std::string> moves = words(c.moves);
        for (size_t i = 0; i < moves.size(); ++i) {
            ASSERT_TRUE(play(*s, moves[i])) << c.what << ": " << moves[i];
            const uint64_t key = s->key;
            const int history_len = s->history_len;
            const Judged j = judge(*s);
            // The position is left as it was.
            EXPECT_EQ(s->key, key) << c.what;
            EXPECT_EQ(s->history_len, history_len) << c.what;
            EXPECT_TRUE(board_is_ok(*s)) << c.what;
            if (i + 1 < moves.size()) {
                EXPECT_EQ(j.code, 0) << c.what << " after " << moves[i];
                EXPECT_EQ(j.output, "") << c.what << " after " << moves[i];
            } else {
                EXPECT_EQ(j.code, c.code) << c.what;
                EXPECT_EQ(j.output, c.line) << c.what;
            }
        }
    }
}

TEST(GameResult, SetUpPositions) {
    struct Case {
        const char* what;
        const char* fen;
        int code;
        const char* line;
    };
    const Case cases[] = {
        {"king and bishop against king", "4k3/8/8/8/8/8/8/2B1K3 w - - 0 1", 3,
         "1/2-1/2 {Draw by insufficent material}\n"},
        {"king and knight against king", "4k3/8/8/8/8/8/8/1N2K3 b - - 0 1", 3,
         "1/2-1/2 {Draw by insufficent material}\n"},
        {"bare kings", "4k3/8/8/8/8/8/8/4K3 w - - 0 1", 3,
         "1/2-1/2 {Draw by insufficent material}\n"},
        {"king and two knights against king", "4k3/8/8/8/8/8/8/1N2KN2 w - - 0 1", 0, ""},
        {"king and pawn against king", "4k3/8/8/8/8/8/4P3/4K3 w - - 0 1", 0, ""},
        {"a minor piece each", "4k3/8/8/5b2/8/8/8/1N2K3 w - - 0 1", 0, ""},
        {"set up as mated (no move made yet)",
         "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", 2,
         "0-1 {Black mates}\n"},
        {"set up as stalemated", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 3,
         "1/2-1/2 {Stalemate}\n"},
        {"set up with the clock at 100", "4k3/8/8/8/8/8/8/R3K3 b - - 100 80", 3,
         "1/2-1/2 {Draw by fifty move rule}\n"},
        {"the initial position", start_fen, 0, ""},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        const Judged j = judge(*s);
        EXPECT_EQ(j.code, c.code) << c.what;
        EXPECT_EQ(j.output, c.line) << c.what;
    }
}

// Records from before a set-up are stale: they must not count towards a repetition.
TEST(GameResult, RepetitionCountsOnlySinceTheSetUp) {
    auto s = make_state();
    const char* shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};
    for (int round = 0; round < 2; ++round) {
        for (const char* m : shuffle) ASSERT_TRUE(play(*s, m));
    }
    EXPECT_EQ(judge(*s).code, 3);
    // The same position again, set up as after eight reversible plies: the undo stack still
    // holds the old game's records below the set-up.
    ASSERT_TRUE(set_fen(*s, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 8 5"));
    for (const char* m : shuffle) ASSERT_TRUE(play(*s, m));
    const Judged once = judge(*s);
    EXPECT_EQ(once.code, 0) << "two occurrences since the set-up";
    EXPECT_EQ(once.output, "");
    for (const char* m : shuffle) ASSERT_TRUE(play(*s, m));
    EXPECT_EQ(judge(*s).output, "1/2-1/2 {Draw by repetition}\n");
}

// Castling rights are part of the position: a king that went out and back has lost them, so
// the position after the return is a new one.
TEST(GameResult, LostCastlingRightsMakeADifferentPosition) {
    auto s = make_state("r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1");
    for (const char* m : {"e1f1", "e8d8", "f1e1", "d8e8", "e1f1", "e8d8", "f1e1", "d8e8"}) {
        ASSERT_TRUE(play(*s, m));
    }
    EXPECT_EQ(judge(*s).code, 0);
    for (const char* m : {"e1f1", "e8d8", "f1e1", "d8e8"}) ASSERT_TRUE(play(*s, m));
    EXPECT_EQ(judge(*s).output, "1/2-1/2 {Draw by repetition}\n");
}

// The same games through the real binary in force mode: exactly one result line, after the
// last move, and nothing for the moves before it.
TEST(GameResultProtocol, ResultLinesOfTheBinary) {
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {"force\nf2f3\ne7e5\ng2g4\nd8h4\n", "0-1 {Black mates}\n"},
        {"force\nsetboard 7k/8/6K1/8/8/8/8/5Q2 w - - 0 1\nf1f7\n", "1/2-1/2 {Stalemate}\n"},
        {"force\ng1f3 g8f6 f3g1 f6g8\ng1f3 g8f6 f3g1 f6g8\n",
         "1/2-1/2 {Draw by repetition}\n"},
        {"force\nsetboard 4k3/8/8/8/8/8/8/R3K3 w - - 99 80\na1a2\n",
         "1/2-1/2 {Draw by fifty move rule}\n"},
        {"force\nsetboard 6k1/5ppp/8/8/8/8/8/R5K1 w - - 99 80\na1a8\n", "1-0 {White mates}\n"},
        {"force\nsetboard 4k3/8/8/8/8/8/3r4/2B1K3 w - - 0 1\ne1d2\n",
         "1/2-1/2 {Draw by insufficent material}\n"},
        {"force\nsetboard 4k3/8/8/8/8/8/3n4/1N2KN2 w - - 0 1\ne1d2\n", ""},
        // A finished position set up and then "go": the engine has no move, and says why.
        {"setboard R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1\ngo\n", "no moves\n1-0 {White mates}\n"},
        {"setboard 8/8/8/8/8/5k2/5q2/5K2 w - - 0 1\ngo\n", "no moves\n0-1 {Black mates}\n"},
        {"setboard 7k/5Q2/6K1/8/8/8/8/8 b - - 0 1\ngo\n", "no moves\n1/2-1/2 {Stalemate}\n"},
    };
    for (const Case& c : cases) {
        auto dir = engine_dir("");
        const EngineRun r = run_engine(*dir, std::string(c.input) + "quit\n");
        EXPECT_FALSE(r.timed_out);
        const std::string output = without_loader_lines(r.output);
        EXPECT_EQ(output, std::string(c.output) + "Bye Bye\n") << c.input;
    }
}
