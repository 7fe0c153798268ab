// The staged move picker (stage order, hash move, killers, history, losing captures, check
// evasions), the history and killer update, pick_best and passed_pawn_push.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/rules.h"
#include "search/search.h"

using namespace rules_test;

namespace {

struct Picked {
    std::string move;
    int stage;
};

struct Killers {
    Move hash = 0, k1 = 0, k2 = 0, grand1 = 0, grand2 = 0;
};

// Every move next_move hands out at a node of the given ply, with the stage it came from.
std::vector<Picked> pick_all(SearchState& s, const Killers& k, int ply = 0) {
    for (PlyFrame& f : s.frames) f.killer1 = f.killer2 = f.hash_move = 0;
    s.search_ply = ply;
    s.frame = &s.frames[ply];
    if (ply >= 2) {
        s.frames[ply - 2].killer1 = k.grand1;
        s.frames[ply - 2].killer2 = k.grand2;
    }
    s.frame->hash_move = k.hash;
    s.frame->killer1 = k.k1;
    s.frame->killer2 = k.k2;
    s.frame->stage = STAGE_NEW;
    std::vector<Picked> out;
    while (Move m = next_move(s)) {
        EXPECT_EQ(s.frame->current_move, m);
        out.push_back({text(m), s.frame->stage});
        if (out.size() > 300) break;
    }
    s.search_ply = 0;
    s.frame = &s.frames[0];
    return out;
}

std::vector<std::string> moves_of(const std::vector<Picked>& picked) {
    std::vector<std::string> out;
    for (const Picked& p : picked) out.push_back(p.move);
    return out;
}

Move word_of(SearchState& s, const char* coord_text) {
    const Move m = find_move(s, coord_text);
    EXPECT_NE(m, MOVE_NONE) << coord_text;
    return m;
}

// White: Ke1 Qd1 Nc3 Pe4; Black: Ke8 Pc6 Pd5. Captures on d5: exd5 wins a pawn (+100),
// Nxd5 and Qxd5 lose (-100, -700).
constexpr const char* STAGED = "4k3/8/2p5/3p4/4P3/2N5/8/3QK3 w - - 0 1";

}  // namespace

TEST(Picker, StageOrder) {
    clear_history();
    auto s = make_state(STAGED);
    Killers k;
    k.hash = word_of(*s, "d1d3");
    k.k1 = word_of(*s, "c3b5");
    k.k2 = word_of(*s, "e4e5");
    history_score[WHITE][history_index(word_of(*s, "e1f2"))].store(50);
    const std::vector<Picked> picked = pick_all(*s, k);
    clear_history();

    ASSERT_GE(picked.size(), 8u);
    EXPECT_EQ(picked[0].move, "Qd1-d3");
    EXPECT_EQ(picked[0].stage, 2);
    EXPECT_EQ(picked[1].move, "e4xd5");
    EXPECT_EQ(picked[1].stage, 3);
    EXPECT_EQ(picked[2].move, "Nc3-b5");
    EXPECT_EQ(picked[2].stage, 4);
    EXPECT_EQ(picked[3].move, "e4-e5");
    EXPECT_EQ(picked[3].stage, 4);
    EXPECT_EQ(picked[4].move, "Ke1-f2");   // the best history score comes first
    EXPECT_EQ(picked[4].stage, 5);
    const size_t n = picked.size();
    EXPECT_EQ(picked[n - 2].move, "Nc3xd5");
    EXPECT_EQ(picked[n - 2].stage, 6);
    EXPECT_EQ(picked[n - 1].move, "Qd1xd5");
    EXPECT_EQ(picked[n - 1].stage, 6);
    for (size_t i = 5; i < n - 2; ++i) EXPECT_EQ(picked[i].stage, 5) << picked[i].move;

    // Each legal move exactly once.
    std::vector<std::string> got = moves_of(picked), legal = texts(legal_moves(*s));
    std::sort(got.begin(), got.end());
    std::sort(legal.begin(), legal.end());
    EXPECT_EQ(got, legal);
}

TEST(Picker, HashCaptureAndKillerDuplicatesComeOnce) {
    clear_history();
    auto s = make_state(STAGED);
    Killers k;
    k.hash = word_of(*s, "e4d5");
    k.k1 = word_of(*s, "c3b5");
    k.k2 = word_of(*s, "c3e2");
    std::vector<Picked> picked = pick_all(*s, k);
    ASSERT_GE(picked.size(), 4u);
    EXPECT_EQ(picked[0].move, "e4xd5");
    EXPECT_EQ(picked[1].move, "Nc3-b5");
    EXPECT_EQ(picked[2].move, "Nc3-e2");
    EXPECT_EQ(picked[3].stage, 5);
    // The losing captures end the node; the marked copy of the hash move is never reached.
    EXPECT_EQ(picked.back().move, "Qd1xd5");
    EXPECT_EQ(std::count_if(picked.begin(), picked.end(),
                            [](const Picked& p) { return p.move == "e4xd5"; }),
              1);

    // A killer equal to the hash move is not listed again; the quiet copy is marked.
    Killers same;
    same.hash = word_of(*s, "d1d3");
    same.k1 = same.hash;
    picked = pick_all(*s, same);
    EXPECT_EQ(picked[0].move, "Qd1-d3");
    EXPECT_EQ(std::count_if(picked.begin(), picked.end(),
                            [](const Picked& p) { return p.move == "Qd1-d3"; }),
              1);
    EXPECT_EQ(picked[2].stage, 5);   // no killer stage entry
}

TEST(Picker, GrandparentKillers) {
    clear_history();
    auto s = make_state(STAGED);
    Killers k;
    k.k1 = word_of(*s, "c3b5");
    k.k2 = word_of(*s, "c3e2");
    k.grand1 = word_of(*s, "e4e5");
    k.grand2 = word_of(*s, "d1d2");
    // From ply 2 on: killer1, grandparent killer1, killer2, grandparent killer2.
    std::vector<Picked> picked = pick_all(*s, k, 2);
    ASSERT_GE(picked.size(), 6u);
    EXPECT_EQ(moves_of(picked).at(1), "Nc3-b5");
    EXPECT_EQ(moves_of(picked).at(2), "e4-e5");
    EXPECT_EQ(moves_of(picked).at(3), "Nc3-e2");
    EXPECT_EQ(moves_of(picked).at(4), "Qd1-d2");
    EXPECT_EQ(picked[4].stage, 4);
    EXPECT_EQ(picked[5].stage, 5);
    // At ply 1 the grandparent frame does not exist: its killers are ordinary quiet moves.
    picked = pick_all(*s, k, 1);
    EXPECT_EQ(moves_of(picked).at(1), "Nc3-b5");
    EXPECT_EQ(moves_of(picked).at(2), "Nc3-e2");
    EXPECT_EQ(picked[3].stage, 5);
    // A stale killer (not playable here) is dropped.
    Killers stale;
    stale.k1 = make_move_word(sq("a1"), sq("a8"), WR, 0, 0);
    picked = pick_all(*s, stale);
    EXPECT_EQ(picked[1].stage, 5);
}

TEST(Picker, InCheckOnlyEvasionsByScore) {
    clear_history();
    // Bishop a5 checks e1. Evasions: Kf2 Ke2 Kf1 Kd1 c3 b4 Nd2 Nc3.
    auto s = make_state("4k3/8/8/b7/8/8/1PP5/1N2K3 w - - 0 1");
    Killers k;
    k.hash = word_of(*s, "c2c3");
    k.k1 = word_of(*s, "b1d2");
    k.k2 = word_of(*s, "e1f1");
    k.grand1 = word_of(*s, "b2b4");
    k.grand2 = word_of(*s, "e1d1");
    std::vector<Picked> picked = pick_all(*s, k, 2);
    ASSERT_EQ(picked.size(), 8u);
    const std::vector<std::string> first = {"c2-c3", "Nb1-d2", "b2-b4", "Ke1-f1", "Ke1-d1"};
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(picked[i].move, first[i]);
    for (const Picked& p : picked) EXPECT_EQ(p.stage, 7) << p.move;
    // At ply 1 the grandparent killers score by history like any other evasion.
    history_score[WHITE][history_index(word_of(*s, "e1e2"))].store(9);
    picked = pick_all(*s, k, 1);
    clear_history();
    EXPECT_EQ(picked[0].move, "c2-c3");
    EXPECT_EQ(picked[1].move, "Nb1-d2");
    EXPECT_EQ(picked[2].move, "Ke1-f1");
    EXPECT_EQ(picked[3].move, "Ke1-e2");
}

TEST(Picker, InCheckCapturesByExchangeAheadOfQuietEvasions) {
    clear_history();
    // Rook d1 checks the king on e1 and can be taken by the king or the knight on b2.
    auto s = make_state("4k3/8/8/8/8/8/1N6/3rK3 w - - 0 1");
    const std::vector<Picked> picked = pick_all(*s, Killers{});
    ASSERT_GE(picked.size(), 2u);
    // Both captures win the rook (+500); on the tie the king's, generated first, leads.
    EXPECT_EQ(picked[0].move, "Ke1xd1");
    EXPECT_EQ(picked[1].move, "Nb2xd1");
}

TEST(Picker, NoLegalMoveAndNoLosingCaptures) {
    auto mate = make_state("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_TRUE(pick_all(*mate, Killers{}).empty());
    auto stalemate = make_state("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_TRUE(pick_all(*stalemate, Killers{}).empty());
    // Only winning captures: the node ends after the quiet moves.
    auto s = make_state("4k3/8/8/3p4/4P3/8/8/4K3 w - - 0 1");
    const std::vector<Picked> picked = pick_all(*s, Killers{});
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(picked[0].move, "e4xd5");
    EXPECT_EQ(picked.back().stage, 5);
}

TEST(Picker, EveryLegalMoveOnceInRandomPositions) {
    // Random hash moves and killers (often from other positions, so stale) must never make
    // the picker skip a legal move, repeat one, or return an illegal one.
    std::mt19937 rng(11);
    std::vector<Move> pool;
    int nodes = 0;
    for_random_positions(2, 100, [&](SearchState& s) {
        const std::vector<Move> legal = legal_moves(s);
        for (Move m : generate(s, generate_all)) {
            if (!move_captured(m) && !move_promotion(m) && pool.size() < 4000) pool.push_back(m);
        }
        Killers k;
        if (!legal.empty() && rng() % 3) k.hash = legal[rng() % legal.size()];
        if (!pool.empty()) {
            k.k1 = pool[rng() % pool.size()];
            k.k2 = pool[rng() % pool.size()];
            k.grand1 = pool[rng() % pool.size()];
            k.grand2 = pool[rng() % pool.size()];
        }
        if (k.k1 == k.k2) k.k2 = 0;
        if (k.grand1 == k.grand2) k.grand2 = 0;
        const int ply = 2 + int(rng() % 3);
        std::vector<std::string> got = moves_of(pick_all(s, k, ply));
        std::vector<std::string> want = texts(legal);
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
        ++nodes;
    });
    EXPECT_GT(nodes, 1000);
}

TEST(History, UpdateAndKillers) {
    clear_history();
    auto s = make_state(STAGED);
    const Move a = word_of(*s, "c3b5"), b = word_of(*s, "e4e5");
    s->frame->killer1 = s->frame->killer2 = 0;
    update_history(*s, a, 17);   // 3 plies rounded up: 9
    EXPECT_EQ(history_score[WHITE][history_index(a)].load(), 9u);
    update_history(*s, a, 16);   // 2 plies: 4
    EXPECT_EQ(history_score[WHITE][history_index(a)].load(), 13u);
    EXPECT_EQ(history_score[BLACK][history_index(a)].load(), 0u);
    EXPECT_EQ(s->frame->killer1, a);
    EXPECT_EQ(s->frame->killer2, 0u);
    update_history(*s, b, 8);
    EXPECT_EQ(s->frame->killer1, b);
    EXPECT_EQ(s->frame->killer2, a);
    update_history(*s, b, 8);   // already killer1: the killers stay
    EXPECT_EQ(s->frame->killer1, b);
    EXPECT_EQ(s->frame->killer2, a);
    clear_history();
    EXPECT_EQ(history_score[WHITE][history_index(a)].load(), 0u);
}

TEST(History, ReachingTheLimitHalvesBothTables) {
    clear_history();
    auto s = make_state(STAGED);
    const Move a = word_of(*s, "c3b5");
    history_score[WHITE][history_index(a)].store(MAX_NUMBER - 2);
    history_score[WHITE][5].store(7);
    history_score[BLACK][4095].store(5);
    update_history(*s, a, 8);   // + 1: still below
    EXPECT_EQ(history_score[WHITE][history_index(a)].load(), uint32_t(MAX_NUMBER - 1));
    EXPECT_EQ(history_score[WHITE][5].load(), 7u);
    update_history(*s, a, 8);   // reaches 21474836: everything halves
    EXPECT_EQ(history_score[WHITE][history_index(a)].load(), uint32_t(MAX_NUMBER / 2));
    EXPECT_EQ(history_score[WHITE][5].load(), 3u);
    EXPECT_EQ(history_score[BLACK][4095].load(), 2u);
    clear_history();
}

TEST(PickBest, HighestScoreFirstOnTies) {
    PlyFrame f{};
    const int scores[] = {3, 9, 1, 9, 4};
    for (int i = 0; i < 5; ++i) {
        f.moves[i] = Move(100 + i);
        f.scores[i] = scores[i];
    }
    pick_best(f, 0, 5);
    EXPECT_EQ(f.moves[0], 101u);
    EXPECT_EQ(f.moves[1], 100u);   // swapped with the old first entry
    pick_best(f, 1, 5);
    EXPECT_EQ(f.moves[1], 103u);
    pick_best(f, 4, 5);            // a one-entry range stays
    EXPECT_EQ(f.moves[4], 104u);
}

TEST(PassedPawnPush, Cases) {
    struct Case {
        const char* fen;
        const char* move;
        int value;
    };
    const Case cases[] = {
        {"4k3/8/1P6/8/8/8/8/4K3 w - - 0 1", "b6b7", 2},
        {"4k3/8/8/8/1P6/8/8/4K3 w - - 0 1", "b4b5", 1},
        {"4k3/b7/8/8/1P6/8/8/4K3 w - - 0 1", "b4b5", 1},     // a bishop is no pawn
        {"4k3/p7/8/8/1P6/8/8/4K3 w - - 0 1", "b4b5", 0},     // adjacent file, ahead
        {"4k3/8/8/p7/1P6/8/8/4K3 w - - 0 1", "b4b5", 1},     // level with it: passed
        {"4k3/8/8/8/8/1P6/8/4K3 w - - 0 1", "b3b4", 0},      // too far back
        {"4k3/8/8/8/8/8/1P6/4K3 w - - 0 1", "b2b4", 0},
        {"4k3/8/8/8/1P6/8/8/4K1N1 w - - 0 1", "g1f3", 0},   // not a pawn
        {"4k3/8/8/8/8/1p6/8/4K3 b - - 0 1", "b3b2", 2},
        {"4k3/8/8/1p6/8/8/8/4K3 b - - 0 1", "b5b4", 1},
        {"4k3/8/8/1p6/8/8/2P5/4K3 b - - 0 1", "b5b4", 0},
        {"4k3/8/8/1p6/8/8/8/3K4 b - - 0 1", "b5b4", 1},
        {"4k3/8/1p6/8/8/8/8/4K3 b - - 0 1", "b6b5", 0},
    };
    for (const Case& c : cases) {
        auto s = make_state(c.fen);
        const Move m = word_of(*s, c.move);
        make_move(*s, m);
        EXPECT_EQ(passed_pawn_push(*s, m), c.value) << c.fen << " " << c.move;
        unmake_move(*s);
    }
}
