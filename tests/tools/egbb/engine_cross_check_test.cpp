// The bitbases against the engine's own search: for random positions a few plies from mate,
// the real engine binary, running without bitbases at a fixed depth, must show the mate (or,
// for the side that is mated, the longest defence) at exactly the stored distance; for drawn
// positions it must show no mate at all. The two were written apart, so agreement on every
// position checks both the retrograde generation and the search's mate scores and display.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/engine_game.h"
#include "support/test_support.h"

namespace {

namespace eg = egbb;
namespace et = egbb_test;

// Searched positions per ending: wins and losses at each listed distance (plies), and draws.
constexpr int win_distances[] = {1, 3, 5, 7};
constexpr int loss_distances[] = {2, 4, 6};
constexpr int positions_per_value = 2;
constexpr int depth_margin = 1;              // plies searched beyond the stored distance
constexpr int draw_depth = 6;
constexpr int think_timeout_ms = 120000;
constexpr int unlimited_seconds = 3600;      // time per move that no search here reaches

// A thinking line's score: mates show as 10000 - plies - 1 (the side to move mates) or
// plies + 1 - 10000 (it is mated); anything within this of 10000 is a mate display.
constexpr int mate_display = 10000;
constexpr int mate_display_band = 1000;

struct Sample {
    et::Board board;
    int code = 0;   // stored value code
};

std::string fen_of(const et::Board& b) {
    char cells[64];
    for (char& c : cells) c = 0;
    for (const et::Man& m : b.men) {
        const char letter = "KQRBNP"[m.type];
        cells[m.sq] = m.color == eg::white ? letter : char(letter - 'A' + 'a');
    }
    return placement_fen(cells) + (b.stm == eg::white ? " w - - 0 1" : " b - - 0 1");
}

// The same position with the colours exchanged and the board turned over: same value.
et::Board colours_swapped(et::Board b) {
    b.stm ^= 1;
    for (et::Man& m : b.men) {
        m.color ^= 1;
        m.sq ^= 56;
    }
    return b;
}

// Random positions of `ending` with the wanted values, up to `positions_per_value` of each,
// drawn from all stored positions with that value. Positions with fewer than two legal moves
// are left out (the engine answers those without a search), so an ending may have none of
// some value (KRK has no loss in 2 with a choice of moves). Half of them get their colours
// exchanged, so both colours attack.
std::vector<Sample> pick_positions(const char* ending, std::mt19937& rng) {
    const eg::Table& t = et::table(ending);
    const eg::Material& m = t.ix.material;
    std::map<int, std::vector<std::uint64_t>> candidates;   // value code -> stm * size + index
    for (int d : win_distances) candidates[eg::win_code(d)];
    for (int d : loss_distances) candidates[eg::loss_code(d)];
    candidates[eg::code_draw];
    for (int stm = 0; stm < 2; ++stm)
        for (std::uint64_t i = 0; i < t.ix.size; ++i) {
            const auto wanted = candidates.find(eg::table_code(t, stm, i));
            if (wanted != candidates.end()) wanted->second.push_back(std::uint64_t(stm) * t.ix.size + i);
        }
    std::vector<Sample> out;
    for (auto& [code, places] : candidates) {
        std::shuffle(places.begin(), places.end(), rng);
        int taken = 0;
        for (std::size_t k = 0; k < places.size() && taken < positions_per_value; ++k) {
            std::uint8_t sq[eg::max_men];
            if (!eg::decode_index(t.ix, places[k] % t.ix.size, sq)) continue;
            et::Board b;
            b.stm = int(places[k] / t.ix.size);
            for (int j = 0; j < m.count; ++j) b.men.push_back({m.color[j], m.type[j], sq[j]});
            if (et::legal_moves(b).size() < 2) continue;
            if (rng() & 1) b = colours_swapped(b);
            out.push_back({b, code});
            ++taken;
        }
    }
    return out;
}

// The engine, told to look for bitbases in a folder that holds none: it prints
// "EgbbProbe not Loaded!" and searches on its own.
std::unique_ptr<TempDir> no_bitbase_dir() {
    auto dir = default_engine_dir("ht 16\nbook off\negbb_path ./empty/\n");
    dir->make_dir("empty");
    return dir;
}

class Engine {
  public:
    Engine() : dir_(no_bitbase_dir()), xboard_(*dir_, think_timeout_ms) {}
    ~Engine() { xboard_.quit(); }
    bool ready() const { return xboard_.ready; }
    bool without_bitbases() const { return xboard_.startup.find("EgbbProbe not Loaded!") != std::string::npos; }

    // Searches `fen` to `depth` plies; returns the last thinking line before the move ("" if
    // none came). The time per move is far beyond any of these searches, so the depth alone
    // ends them however slow the build or busy the machine (the default clock of a new game
    // gives about two seconds, which a sanitizer build on a loaded machine can use up).
    std::string search(const std::string& fen, int depth) {
        xboard_.send("new\nforce\nsetboard " + fen + "\nst " + std::to_string(unlimited_seconds) +
                     "\nsd " + std::to_string(depth) + "\ngo");
        std::string line, last;
        while (xboard_.process->next_line(line, think_timeout_ms)) {
            if (line.rfind("move ", 0) == 0) return last;
            if (!line.empty() && line[0] >= '0' && line[0] <= '9') last = line;
        }
        return "";
    }

  private:
    std::unique_ptr<TempDir> dir_;
    engine_game::XboardEngine xboard_;
};

struct ThinkingLine {
    int depth = 0;
    int score = 0;
};

bool parse_thinking(const std::string& line, ThinkingLine& out) {
    long long nodes = 0;
    int centiseconds = 0;
    return std::sscanf(line.c_str(), "%d %d %d %lld", &out.depth, &out.score, &centiseconds, &nodes) == 4;
}

// The score the engine shows for a stored value code found by a full search.
int expected_display(int code) {
    const auto c = static_cast<std::uint8_t>(code);
    if (eg::code_is_win(c)) return mate_display - eg::code_plies(c) - 1;
    if (eg::code_is_loss(c)) return eg::code_plies(c) + 1 - mate_display;
    return 0;
}

TEST(EngineCrossCheck, SearchWithoutBitbasesShowsTheStoredMateDistances) {
    Engine engine;
    ASSERT_TRUE(engine.ready());
    ASSERT_TRUE(engine.without_bitbases());
    std::mt19937 rng(7031);
    for (const char* ending : {"KQK", "KRK", "KBNK", "KQKR", "KPK"}) {
        const std::vector<Sample> samples = pick_positions(ending, rng);
        // Every one of these endings has short wins and losses with a choice of moves.
        const auto count = [&](bool (*kind)(std::uint8_t)) {
            return std::count_if(samples.begin(), samples.end(),
                                 [&](const Sample& x) { return kind(static_cast<std::uint8_t>(x.code)); });
        };
        EXPECT_GT(count(eg::code_is_win), 0) << ending;
        EXPECT_GT(count(eg::code_is_loss), 0) << ending;
        for (const Sample& s : samples) {
            const std::string fen = fen_of(s.board);
            const auto c = static_cast<std::uint8_t>(s.code);
            const int depth = c == eg::code_draw ? draw_depth : eg::code_plies(c) + depth_margin;
            const std::string line = engine.search(fen, depth);
            ThinkingLine t;
            ASSERT_TRUE(parse_thinking(line, t)) << ending << " " << fen << ": no thinking line";
            EXPECT_EQ(t.depth, depth) << fen;
            if (c == eg::code_draw) {
                EXPECT_LT(std::abs(t.score), mate_display - mate_display_band)
                    << ending << " " << fen << " is drawn, the engine shows a mate: " << line;
            } else {
                EXPECT_EQ(t.score, expected_display(s.code))
                    << ending << " " << fen << ": stored " << (eg::code_is_win(c) ? "win" : "loss")
                    << " in " << eg::code_plies(c) << " plies, engine at depth " << depth << ": " << line;
            }
        }
    }
}

}  // namespace
