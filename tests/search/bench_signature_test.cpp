// The bench signature: the node count of a fixed-depth search over the bench positions with
// one thread is deterministic, and pinned in bench_signature.txt so that an unintended change
// of search or evaluation behaviour shows up.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "frontend/frontend.h"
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

// The engine's own bench from the command line, standard input closed at once (the bench
// reads no input, so the end of input must not cut its searches short).
struct CommandLineBench {
    std::string output;
    int exit_code = -1;
};

CommandLineBench run_command_line_bench(const std::vector<std::string>& args) {
    auto dir = engine_dir("");
    EngineProcess p(*dir, args);
    p.close_input();
    CommandLineBench run;
    run.exit_code = p.wait_exit(600000);
    run.output = without_loader_lines(p.output());
    return run;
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

// "tarnwel bench" searches at the default depth, the pinned one.
TEST(BenchSignature, NodeCountAtFixedDepthIsPinned) {
    const Signature sig = read_signature();
    ASSERT_EQ(sig.depth, BENCH_DEPTH);
    ASSERT_GT(sig.nodes, 0);
    const CommandLineBench run = run_command_line_bench({"bench"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const std::vector<BenchReport> benches = parse_benches(run.output);
    ASSERT_EQ(benches.size(), 1u) << run.output;
    const BenchReport& bench = benches[0];
    ASSERT_EQ(int(bench.position_nodes.size()), epd_positions()) << run.output;
    long long sum = 0;
    for (long long nodes : bench.position_nodes) sum += nodes;
    EXPECT_EQ(bench.nodes_searched, sum) << run.output;
    EXPECT_GT(bench.nodes_per_second, 0) << run.output;
    // The total is the very last line, for scripts that read only that.
    const std::string last = "Nodes searched: " + std::to_string(bench.nodes_searched) + "\n";
    ASSERT_GE(run.output.size(), last.size());
    EXPECT_EQ(run.output.substr(run.output.size() - last.size()), last) << run.output;
    EXPECT_EQ(bench.nodes_searched, sig.nodes)
        << "search or evaluation behaviour changed; if that is meant, update "
           "tests/search/bench_signature.txt (see its header)";
}

// Arguments out of range run nothing and fail.
TEST(BenchSignature, CommandLineArgumentsOutOfRange) {
    for (const char* bad : {"0", "70"}) {
        const CommandLineBench run = run_command_line_bench({"bench", bad});
        EXPECT_EQ(run.exit_code, 1) << bad;
        EXPECT_TRUE(contains(run.output, "bench: depth 1 to")) << run.output;
        EXPECT_TRUE(parse_benches(run.output).empty()) << run.output;
    }
}

}  // namespace
