// Reading standard algebraic notation against the engine's legal moves. The expected move is
// found independently by its from- and to-squares in the generated list.
#include <gtest/gtest.h>

#include "book/book_test_util.h"
#include "san.h"

namespace {

struct SanCase {
    const char* fen;
    const char* san;
    const char* move;    // from-to (+ promotion letter) of the expected move, nullptr if none
    SanStatus status;
};

const char* const START = start_fen;
const char* const AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
const char* const ROOKS_ON_A = "4k3/R7/8/8/8/8/8/R3K3 w - - 0 1";
const char* const KNIGHTS = "4k3/8/8/8/8/8/8/1N1K1N2 w - - 0 1";
const char* const QUEENS = "4k3/8/8/8/8/Q7/8/Q1Q1K3 w - - 0 1";
const char* const PINNED_KNIGHT = "4k3/4r3/8/8/8/8/4N3/1N2K3 w - - 0 1";
const char* const CASTLING = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
const char* const PROMOTION = "r3k3/1P6/8/8/8/8/8/4K3 w - - 0 1";
const char* const EN_PASSANT = "4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 2";

const SanCase san_cases[] = {
    // Plain moves, with check marks and annotations.
    {START, "e4", "e2e4", SAN_OK},
    {START, "Nf3", "g1f3", SAN_OK},
    {START, "Nf3+", "g1f3", SAN_OK},
    {START, "Nf3!?", "g1f3", SAN_OK},
    {START, "Nf3?!", "g1f3", SAN_OK},
    {START, "Pe4", "e2e4", SAN_OK},
    {START, "Ng1-f3", "g1f3", SAN_OK},
    {AFTER_E4, "e5", "e7e5", SAN_OK},
    {AFTER_E4, "Nc6", "b8c6", SAN_OK},
    // Moves that are not there.
    {START, "e5", nullptr, SAN_ILLEGAL},
    {START, "Nd2", nullptr, SAN_ILLEGAL},
    {START, "Ke2", nullptr, SAN_ILLEGAL},
    {START, "exd3", nullptr, SAN_ILLEGAL},
    {START, "O-O", nullptr, SAN_ILLEGAL},
    {START, "", nullptr, SAN_UNREADABLE},
    {START, "xyz", nullptr, SAN_UNREADABLE},
    {START, "Nf9", nullptr, SAN_UNREADABLE},
    {START, "Zf3", nullptr, SAN_UNREADABLE},
    {START, "--", nullptr, SAN_UNREADABLE},
    {START, "Nf3Nc6Nc3", nullptr, SAN_UNREADABLE},
    // Disambiguation by file, rank, or both.
    {ROOKS_ON_A, "Ra4", nullptr, SAN_AMBIGUOUS},
    {ROOKS_ON_A, "R1a4", "a1a4", SAN_OK},
    {ROOKS_ON_A, "R7a4", "a7a4", SAN_OK},
    {ROOKS_ON_A, "Rb7", "a7b7", SAN_OK},
    {KNIGHTS, "Nd2", nullptr, SAN_AMBIGUOUS},
    {KNIGHTS, "Nbd2", "b1d2", SAN_OK},
    {KNIGHTS, "Nfd2", "f1d2", SAN_OK},
    {KNIGHTS, "Nf1d2", "f1d2", SAN_OK},
    {QUEENS, "Qb2", nullptr, SAN_AMBIGUOUS},
    {QUEENS, "Qab2", nullptr, SAN_AMBIGUOUS},
    {QUEENS, "Q1b2", nullptr, SAN_AMBIGUOUS},
    {QUEENS, "Qa1b2", "a1b2", SAN_OK},
    {QUEENS, "Qa3b2", "a3b2", SAN_OK},
    // A pinned knight does not make the other one ambiguous.
    {PINNED_KNIGHT, "Nc3", "b1c3", SAN_OK},
    {PINNED_KNIGHT, "Ned4", nullptr, SAN_ILLEGAL},
    // Castling with letters or zeros, with marks; a king's step to g1 is no castling.
    {CASTLING, "O-O", "e1g1", SAN_OK},
    {CASTLING, "0-0", "e1g1", SAN_OK},
    {CASTLING, "O-O-O", "e1c1", SAN_OK},
    {CASTLING, "0-0-0+", "e1c1", SAN_OK},
    {CASTLING, "Kg1", nullptr, SAN_ILLEGAL},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O", "e8g8", SAN_OK},
    {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", "O-O-O", "e8c8", SAN_OK},
    // Promotions.
    {PROMOTION, "b8=Q", "b7b8q", SAN_OK},
    {PROMOTION, "b8Q", "b7b8q", SAN_OK},
    {PROMOTION, "b8=q", "b7b8q", SAN_OK},
    {PROMOTION, "b8=N+", "b7b8n", SAN_OK},
    {PROMOTION, "b8", "b7b8q", SAN_OK},
    {PROMOTION, "bxa8=R", "b7a8r", SAN_OK},
    {PROMOTION, "bxa8B", "b7a8b", SAN_OK},
    {PROMOTION, "b8=K", nullptr, SAN_UNREADABLE},
    // En passant, with or without the remark.
    {EN_PASSANT, "exd6", "e5d6", SAN_OK},
    {EN_PASSANT, "exd6e.p.", "e5d6", SAN_OK},
    {EN_PASSANT, "e6", "e5e6", SAN_OK},
};

}  // namespace

TEST(SanReading, CasesTable) {
    for (const SanCase& c : san_cases) {
        SCOPED_TRACE(std::string(c.fen) + " : " + c.san);
        auto s = make_state(c.fen);
        const uint64_t key = s->key;
        const int history_len = s->history_len;
        SanStatus status = SAN_OK;
        const Move m = parse_san(*s, c.san, status);
        EXPECT_EQ(status, c.status);
        if (c.move) {
            const Move expected = find_move(*s, c.move);
            ASSERT_NE(expected, MOVE_NONE);
            EXPECT_EQ(m, expected) << text_of(m);
        } else {
            EXPECT_EQ(m, MOVE_NONE);
        }
        EXPECT_EQ(s->key, key);
        EXPECT_EQ(s->history_len, history_len);
    }
}
