// Perft through the search's own move picker, against the counts of tests/movegen/perft.epd:
// each position, and the same position with the colours exchanged, must give the file's
// count at every depth, and leave the position as it found it.
//
// make test counts the depths whose count is at most PERFT_NODES_SHALLOW; make perft sets
// TARNWEL_PERFT_NODES=0 and counts every depth of the file (a number there is another budget).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "frontend/frontend.h"
#include "support/rules.h"

using namespace rules_test;

namespace {

constexpr int64_t PERFT_NODES_SHALLOW = 5000000;
const std::string perft_file = std::string(TARNWEL_SOURCE_DIR) + "/tests/movegen/perft.epd";

struct PerftCase {
    std::string name;
    std::string fen;
    std::map<int, int64_t> counts;   // by depth
};

void PrintTo(const PerftCase& c, std::ostream* out) { *out << c.name; }

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// One line "FEN ;id name ;D1 n ;D2 n ...". Returns why the test cannot use it (no FEN, an
// unknown field, a depth or count that is no number, a depth given twice, no count), or "".
std::string parse_perft_line(const std::string& line, PerftCase& c) {
    std::istringstream fields(line);
    std::string field;
    std::getline(fields, field, ';');
    c.fen = trimmed(field);
    if (c.fen.empty()) return "no FEN";
    while (std::getline(fields, field, ';')) {
        std::istringstream words(trimmed(field));
        std::string key;
        words >> key;
        if (key == "id") {
            words >> c.name;
        } else if (key.size() >= 2 && key[0] == 'D' && std::isdigit(key[1])) {
            const int depth = std::atoi(key.c_str() + 1);
            int64_t count = -1;
            words >> count;
            if (depth < 1 || count < 0 || !words.eof()) return "bad field" + field;
            if (!c.counts.emplace(depth, count).second) return "depth given twice:" + field;
        } else {
            return "unknown field" + field;
        }
    }
    return c.counts.empty() ? "no count" : "";
}

// The file's positions; its comment and blank lines are skipped. errors gets one entry per
// line that does not read.
std::vector<PerftCase> read_perft_file(std::vector<std::string>* errors = nullptr) {
    std::vector<PerftCase> cases;
    std::ifstream in(perft_file);
    if (!in && errors) errors->push_back("cannot open " + perft_file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (trimmed(line).empty() || trimmed(line)[0] == '#') continue;
        PerftCase c;
        const std::string error = parse_perft_line(line, c);
        if (!error.empty()) {
            if (errors) errors->push_back("line " + std::to_string(number) + ": " + error);
            continue;
        }
        if (c.name.empty()) c.name = "line" + std::to_string(number);
        cases.push_back(c);
    }
    return cases;
}

// The position with the colours exchanged: ranks in reverse order, letters of the other case,
// the other side to move, the castling rights of the other colour, the en-passant square on
// the other side of the board. Its counts are those of the position.
std::string colour_mirrored(const std::string& fen) {
    std::istringstream in(fen);
    std::string placement, side, castling = "-", ep = "-", rest;
    in >> placement >> side >> castling >> ep;
    std::getline(in, rest);
    std::vector<std::string> ranks;
    std::istringstream rank_text(placement);
    for (std::string rank; std::getline(rank_text, rank, '/');) ranks.insert(ranks.begin(), rank);
    std::string out;
    for (const std::string& rank : ranks) {
        if (!out.empty()) out += '/';
        for (char ch : rank) out += std::islower(ch) ? char(std::toupper(ch)) : char(std::tolower(ch));
    }
    std::string rights;
    for (char ch : std::string("kqKQ")) {
        if (castling.find(ch) != std::string::npos)
            rights += std::islower(ch) ? char(std::toupper(ch)) : char(std::tolower(ch));
    }
    if (ep.size() == 2) ep[1] = ep[1] == '3' ? '6' : '3';
    return out + (side == "w" ? " b " : " w ") + (rights.empty() ? "-" : rights) + " " + ep + rest;
}

// TARNWEL_PERFT_NODES: the largest count to check (0: all of them), else the shallow budget.
int64_t node_budget() {
    const char* text = std::getenv("TARNWEL_PERFT_NODES");
    if (!text || !*text) return PERFT_NODES_SHALLOW;
    const long long budget = std::atoll(text);
    return budget <= 0 ? INT64_MAX : budget;
}

class Perft : public ::testing::TestWithParam<PerftCase> {};

}  // namespace

TEST(PerftFile, EveryLineReads) {
    std::vector<std::string> errors;
    const std::vector<PerftCase> cases = read_perft_file(&errors);
    for (const std::string& e : errors) ADD_FAILURE() << perft_file << ": " << e;
    EXPECT_FALSE(cases.empty());
    // Every position is one the engine accepts, and its name is its own.
    std::map<std::string, int> names;
    for (const PerftCase& c : cases) {
        auto s = make_state();
        EXPECT_TRUE(set_fen(*s, c.fen.c_str())) << c.name;
        EXPECT_TRUE(set_fen(*s, colour_mirrored(c.fen).c_str())) << c.name;
        EXPECT_EQ(++names[c.name], 1) << c.name;
    }
}

TEST(PerftFile, MirroringExchangesTheColours) {
    EXPECT_EQ(colour_mirrored("r3k2r/8/8/3pP3/8/8/8/R3K3 w Qk d6 0 1"),
              "r3k3/8/8/8/3Pp3/8/8/R3K2R b Kq d3 0 1");
    EXPECT_EQ(colour_mirrored("8/8/8/8/8/8/8/K6k b - -"), "k6K/8/8/8/8/8/8/8 w - -");
}

TEST_P(Perft, FileCounts) {
    const PerftCase& c = GetParam();
    const int64_t budget = node_budget();
    for (const std::string& fen : {c.fen, colour_mirrored(c.fen)}) {
        auto s = make_state(fen.c_str());
        const Snapshot before(*s);
        for (const auto& [depth, count] : c.counts) {
            if (count > budget) continue;
            EXPECT_EQ(perft(*s, depth), count) << fen << " depth " << depth;
            EXPECT_TRUE(Snapshot(*s) == before) << fen << " depth " << depth;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Positions, Perft, ::testing::ValuesIn(read_perft_file()),
                         [](const auto& param_info) { return param_info.param.name; });

TEST(PerftDepth, ZeroAndNegativeCountLikeOne) {
    auto s = make_state();
    EXPECT_EQ(perft(*s, 0), 20);
    EXPECT_EQ(perft(*s, -3), 20);
}

TEST(PerftDepth, NoLegalMoves) {
    // Mate and stalemate: nothing to count.
    EXPECT_EQ(perft(*make_state("rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3"),
                    3),
              0);
    EXPECT_EQ(perft(*make_state("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"), 2), 0);
}
