// Brute-force cross-checks over positions from random legal games (fixed seed): every
// generator and every legality shortcut against the plain definition (make the move, look at
// the attacks).
#include <gtest/gtest.h>

#include <algorithm>
#include <unordered_set>

#include "support/rules.h"

using namespace rules_test;

namespace {

constexpr int GAMES_PER_START = 5;
constexpr int PLIES_PER_GAME = 120;

std::vector<Move> sorted(std::vector<Move> v) {
    std::sort(v.begin(), v.end());
    return v;
}

std::string position_text(SearchState& s) {
    std::string out;
    for (int r = 7; r >= 0; --r) {
        for (int f = 0; f < 8; ++f) out += piece_letters[s.board[r * 16 + f]];
        out += '/';
    }
    out += s.side == WHITE ? " w " : " b ";
    out += std::to_string(s.castling) + " ep " + std::to_string(s.ep_square);
    return out;
}

// The side to move is in check exactly when the last record says so, and the record's
// description names the checkers.
void expect_check_record(SearchState& s) {
    const int k = king_square(s, s.side);
    const std::vector<int> by = attackers(s, s.other_side, k);
    const UndoRecord& r = last_record(s);
    ASSERT_EQ(in_check(s), !by.empty()) << position_text(s);
    const auto has = [&by](int sq) { return std::find(by.begin(), by.end(), sq) != by.end(); };
    switch (r.check_state) {
    case 0: break;
    case 1:
        EXPECT_EQ(by.size(), 1u) << position_text(s);
        EXPECT_TRUE(has(move_to(r.move))) << position_text(s);
        break;
    case 2:
        EXPECT_EQ(by.size(), 1u) << position_text(s);
        EXPECT_TRUE(has(r.discoverer_square)) << position_text(s);
        break;
    case 3:
        EXPECT_EQ(by.size(), 2u) << position_text(s);
        EXPECT_TRUE(has(move_to(r.move)) && has(r.discoverer_square)) << position_text(s);
        break;
    case 4:
        EXPECT_EQ(by.size(), 2u) << position_text(s);
        EXPECT_TRUE(has(r.discoverer_square)) << position_text(s);
        break;
    default: ADD_FAILURE() << "check_state " << r.check_state;
    }
}

void expect_evasions_are_the_legal_moves(SearchState& s) {
    std::vector<Move> legal = legal_moves(s);
    EXPECT_EQ(sorted(generate(s, generate_evasions)), sorted(legal)) << position_text(s);
}

}  // namespace

TEST(CrossCheck, RandomGames) {
    std::unordered_set<Move> word_pool;
    int positions = 0, checks = 0, evasion_nodes = 0, quiet_check_moves = 0;
    for_random_positions(GAMES_PER_START, PLIES_PER_GAME, [&](SearchState& s) {
        ++positions;
        const std::vector<Move> pseudo = generate(s, generate_all);
        const bool check = in_check(s);
        if (check) ++checks;
        expect_check_record(s);
        if (check) {
            ++evasion_nodes;
            expect_evasions_are_the_legal_moves(s);
        }

        // Quiet checks: the pseudo-legal moves that capture and promote nothing, do not
        // castle, and leave the enemy king attacked by a man other than the moving king (a
        // king's own contact with the enemy king is never a legal check).
        std::vector<Move> expected_checks;
        const int enemy_king = king_square(s, s.other_side);
        const Snapshot before(s);
        for (Move m : pseudo) {
            make_move(s, m);
            EXPECT_TRUE(board_is_ok(s)) << position_text(s);
            // The new side to move: its check record against a scan, and its evasions.
            const int mover = s.other_side;
            expect_check_record(s);
            const bool legal = !square_attacked(s, s.side, king_square(s, mover));
            if (legal && in_check(s)) {
                ++evasion_nodes;
                expect_evasions_are_the_legal_moves(s);
            }
            const bool gives_check =
                !attackers(s, mover, king_square(s, s.side), true).empty();
            unmake_move(s);
            EXPECT_TRUE(Snapshot(s) == before) << position_text(s) << " " << text(m);
            (void)enemy_king;
            if (!check) {
                EXPECT_EQ(exposes_own_king(s, m), !legal) << position_text(s) << " " << text(m);
            }
            if (gives_check && !move_captured(m) && !move_promotion(m) && !move_is_castle(m))
                expected_checks.push_back(m);
            EXPECT_TRUE(is_valid_move(s, m)) << position_text(s) << " " << text(m);
            word_pool.insert(m);
        }
        const std::vector<Move> quiet_checks = generate(s, generate_quiet_checks);
        quiet_check_moves += int(quiet_checks.size());
        EXPECT_EQ(sorted(quiet_checks), sorted(expected_checks)) << position_text(s);
    });
    // The games must have reached what the checks are about.
    EXPECT_GT(positions, 3000);
    EXPECT_GT(evasion_nodes, 1000);
    EXPECT_GT(quiet_check_moves, 1000);

    // Stored words from other positions: valid exactly when generated here.
    std::vector<Move> pool(word_pool.begin(), word_pool.end());
    std::sort(pool.begin(), pool.end());
    std::mt19937 rng(7);
    for_random_positions(2, PLIES_PER_GAME, [&](SearchState& s) {
        const std::vector<Move> here = sorted(generate(s, generate_all));
        for (int i = 0; i < 400; ++i) {
            const Move m = pool[rng() % pool.size()];
            EXPECT_EQ(is_valid_move(s, m), std::binary_search(here.begin(), here.end(), m))
                << position_text(s) << " " << text(m);
        }
    });
}
