// Shared helpers for the bitbase tests: the generated test data, square
// names, and a small move generator of the tests' own (mailbox style, kept
// apart from the generator's) used to re-check stored values one ply deep.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "table.hpp"

namespace egbb_test {

// Endings this test program needs (their dependencies come along), from
// EGBB_TEST_ENDINGS, a space-separated list set by the build.
std::vector<std::string> test_endings();

// Directory holding the generated test files; generated on first use when
// the CTest fixture has not done it already.
const std::string& data_dir();
// All tables in data_dir(), loaded once per process.
const egbb::TableSet& tables();
const egbb::Table& table(const std::string& ending);

int square(const char* name);  // "e4" -> 28

struct Man {
    int color;
    int type;
    int sq;
};

// A position for the checker. `ep` is the square a pawn skipped with a
// double step just played (the side to move may capture there), or -1.
struct Board {
    std::vector<Man> men;
    int stm = egbb::white;
    int ep = -1;
};

struct CheckMove {
    Board after;
    bool double_step = false;
};

std::vector<CheckMove> legal_moves(const Board& b);
bool king_in_check(const Board& b, int color);

// Value of a board for its side to move, as a score (win in d: 1000 - d,
// loss in d: d - 1000, draw 0), taking an en-passant right into account.
// Returns `no_score` when the position is not held.
constexpr int no_score = -100000;
int board_score(const egbb::TableSet& set, const Board& b);
int score_of_code(int code);
int code_of_score(int score);

// The code the one-ply minimax over the successors gives for `b` (which has
// no en-passant right), or -1 if some successor is not held.
int minimax_code(const egbb::TableSet& set, const Board& b);

int lookup(const egbb::TableSet& set, const Board& b);  // code or -1

Board random_board(const egbb::Material& m, std::mt19937& rng);

// Compares the stored value of `b` with minimax_code, reporting a failure
// (with the position) on mismatch. Returns false if `b` is not a stored legal
// position, so callers can count real checks.
bool check_board(const Board& b, long* failures);

// Walks a whole table: every number that is no position, and every position
// with the side not to move in check, must be marked illegal, and nothing
// else. Returns the number of in-check positions (-1 after a failure).
long count_check_marks(const std::string& ending);

}  // namespace egbb_test
