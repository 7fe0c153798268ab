// The bench signature: the node count of a fixed-depth search over the bench positions with
// one thread is deterministic, and pinned in bench_signature.txt so that an unintended change
// of search or evaluation behaviour shows up.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

const std::string source_dir = TARNWEL_SOURCE_DIR;

struct Signature {
    int depth = 0;
    long long nodes = -1;
};

Signature read_signature() {
    std::ifstream in(source_dir + "/tests/search/bench_signature.txt");
    Signature sig;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "depth") words >> sig.depth;
        if (key == "nodes") words >> sig.nodes;
    }
    return sig;
}

// Runs the engine like tools/bench.sh: commands on the command line, standard input open and
// silent. Returns the sum of the table's node column and the number of rows.
long long bench_nodes(int depth, int& rows) {
    auto dir = default_engine_dir();

    EngineProcess p(*dir, {"pvstyle", "1", "sd", std::to_string(depth), "runsearch",
                           source_dir + "/bench/bench.epd", "quit"});
    EXPECT_EQ(p.wait_exit(600000), 0);
    std::istringstream out(p.output());
    std::string line;
    long long total = 0;
    rows = 0;
    while (std::getline(out, line)) {
        long long nodes = 0;
        double seconds = 0;
        long long nps = 0, splits = 0, bad = 0;
        char extra = 0;
        if (std::sscanf(line.c_str(), "%lld %lf %lld %lld %lld %c", &nodes, &seconds, &nps,
                        &splits, &bad, &extra) == 5) {
            total += nodes;
            ++rows;
            EXPECT_EQ(splits, 0);
        }
    }
    return total;
}

int epd_positions() {
    std::ifstream in(source_dir + "/bench/bench.epd");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (!line.empty()) ++n;
    }
    return n;
}

TEST(BenchSignature, NodeCountAtFixedDepthIsPinned) {
    const Signature sig = read_signature();
    ASSERT_GT(sig.depth, 0);
    ASSERT_GT(sig.nodes, 0);
    int rows = 0;
    const long long nodes = bench_nodes(sig.depth, rows);
    ASSERT_EQ(rows, epd_positions());
    EXPECT_EQ(nodes, sig.nodes) << "search or evaluation behaviour changed; if that is meant, "
                                   "update tests/search/bench_signature.txt (see its header)";
}

}  // namespace
