// Tarnwel's own bitbases as an oracle for the engine's play: the generator (tools/egbb) builds
// the test endings once per build tree, and the test process loads the probing library itself
// and asks it about positions read square by square from the engine's board.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "position/position.h"
#include "support/test_support.h"

namespace egbb_oracle {

// The library's answer for a position it does not hold.
constexpr int NOT_FOUND = 99999;

// The data folder of the test endings (KPK and KQKR, which bring KQK, KRK, KBK and KNK).
const std::string& data_dir();

// Generates the test endings unless they are newer than the generator; runs under a lock, as
// several test processes may ask at once. Fails the test when that is not possible.
void prepare_data();

// The library's value for the side to move in s (NOT_FOUND beyond the loaded endings), read
// from the board alone, not from the engine's piece lists that its own probe walks. The
// library is loaded on first use with the data of prepare_data(); false when it cannot be.
bool oracle_loaded();
int oracle_value(const SearchState& s);

// Plies to mate of a library value, won or lost.
int mate_plies(int value);

// A working directory with the default personality, a 16 MB table, no book, the settings
// extra_ini and an "egbb" folder; link_library and link_all_data fill the folder.
std::unique_ptr<TempDir> bitbase_dir(const std::string& extra_ini);
void link_library(const TempDir& dir);
void link_all_data(const TempDir& dir);

// A random position with the kings and these men (engine piece codes) that set_fen accepts.
std::string random_fen(const std::vector<int>& men, std::mt19937& rng);

}  // namespace egbb_oracle
