// The protocol handshake through the real binary: "protover" announces the features at once
// and ends the list only when the bitbase loader has finished, with or without a library; the
// bitbase settings of the settings file reach the library; the no-op words do nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

const char* const FEATURES =
    "feature sigint=0 sigterm=0 setboard=1 draw=0 colors=0 name=1 "
    "myname=\"Tarnwel 2.1 KV\"\n";

// A working directory whose egbb/ holds the stand-in library; its load takes delay_ms.
std::unique_ptr<TempDir> dir_with_library(const std::string& ini, int delay_ms) {
    auto dir = engine_dir(ini);
    dir->make_dir("egbb");
    std::filesystem::create_symlink(EGBB_TEST_LIBRARY, dir->file("egbb/egbbdll.so"));
    dir->write("egbb/load_delay_ms", std::to_string(delay_ms) + "\n");
    return dir;
}

}  // namespace

TEST(Handshake, FeatureListEndsAfterTheLoaderHasFinished) {
    // The library takes a while to load, so the first two lines come well before the loader's
    // line, and "feature done=1" only after it.
    auto dir = dir_with_library("egbb_path ./egbb\negbb_cache_size 16\negbb_load_type 3\n", 1500);
    EngineProcess engine(*dir);
    engine.send("xboard\nprotover 2\n");
    ASSERT_TRUE(engine.wait_for("feature done=1\n", 60000)) << engine.output();
    const std::string head = std::string(FEATURES) + "feature done=0\n";
    const std::string& out = engine.output();
    ASSERT_EQ(out.substr(0, head.size()), head) << out;
    EXPECT_TRUE(std::regex_match(out.substr(head.size()),
                                 std::regex("loading_time = [0-9]+s\nfeature done=1\n")))
        << out;
    // The settings file's bitbase settings reached the library: the path as given, the cache
    // in bytes, the load type.
    EXPECT_EQ(dir->read("egbb/load_call.txt"), "./egbb|16777216|3\n");

    // Replies to the features and the other words without an effect print nothing; the
    // argument of accepted/rejected is consumed, not tried as a move.
    engine.send("accepted ping\nrejected usermove\nxboard\ncomputer\nrandom\npost\nnopost\n"
                "name Ann X\n");
    ASSERT_TRUE(engine.wait_for("Hello Ann!\n"));
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
    EXPECT_EQ(engine.output().substr(engine.output().find("feature done=1\n")),
              "feature done=1\nHello Ann!\nBye Bye\n");
}

TEST(Handshake, CompletesWithoutALibraryAndTheEnginePlaysOn) {
    auto dir = engine_dir("egbb_path ./missing/\n");
    EngineProcess engine(*dir);
    engine.send("xboard\nprotover 2\n");
    ASSERT_TRUE(engine.wait_for("feature done=1\n", 60000)) << engine.output();
    const std::string& out = engine.output();
    // The loader's lines may come before or after the feature line, but before done=1.
    const size_t features = out.find(FEATURES);
    const size_t done0 = out.find("feature done=0\n");
    const size_t not_loaded = out.find("EgbbProbe not Loaded!\n");
    const size_t loading_time = out.find("loading_time = ");
    const size_t done1 = out.find("feature done=1\n");
    ASSERT_NE(features, std::string::npos);
    ASSERT_NE(not_loaded, std::string::npos);
    EXPECT_EQ(done0, features + std::string(FEATURES).size());
    EXPECT_LT(not_loaded, loading_time);
    EXPECT_LT(loading_time, done1);
    EXPECT_LT(done0, done1);
    engine.send("ht 1\nquit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
    EXPECT_EQ(engine.output().substr(done1), "feature done=1\nht 32768 X 32 = 1MB\nBye Bye\n");
}

TEST(Handshake, ProtoverBeforeTheLoaderStartsStillEnds) {
    // From the settings file or the command line the loader has not started yet: the list
    // ends once it has started and finished, and the engine goes on to its input.
    struct Case {
        const char* ini;
        std::vector<std::string> args;
    } cases[] = {{"protover 2\n", {}}, {"", {"protover", "2"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        auto dir = engine_dir(c.ini);
        const EngineRun r = run_engine(*dir, "name Ann X\nquit\n", c.args, 10000);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.output, std::string(FEATURES) +
                                "feature done=0\nfeature done=1\nHello Ann!\nBye Bye\n");
    }
}

TEST(Handshake, LibraryWithoutItsProbeEntryIsRefused) {
    auto dir = engine_dir("egbb_path ./egbb/\n");
    dir->make_dir("egbb");
    std::filesystem::create_symlink(EGBB_NO_PROBE_LIBRARY, dir->file("egbb/egbbdll.so"));
    const EngineRun r = run_engine(*dir, "protover 2\nquit\n");
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.raw.find("EgbbProbe not Loaded!\n"), std::string::npos) << r.raw;
    EXPECT_NE(r.output.find("feature done=1\nBye Bye\n"), std::string::npos) << r.output;
}

TEST(Handshake, OverlongBitbasePathIsRefused) {
    // The long path is refused with a message; the loader then uses the earlier path and
    // finds the library there.
    auto dir = dir_with_library("egbb_path ./egbb/\n", 0);
    const std::string long_path = "./" + std::string(300, 'x') + "/";
    const EngineRun r = run_engine(*dir, "protover 2\nquit\n", {"egbb_path", long_path});
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.output.find("egbb_path is longer than 255 characters; the path is unchanged.\n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.raw.find("EgbbProbe not Loaded!"), std::string::npos) << r.raw;
    EXPECT_NE(r.raw.find("loading_time = "), std::string::npos) << r.raw;
    EXPECT_EQ(dir->read("egbb/load_call.txt"), "./egbb/|4194304|1\n");
}

TEST(Handshake, DamagedLibraryIsReportedLikeAMissingOne) {
    // Copies of a working library cut short or spoilt: loading one must not crash the engine
    // (a truncated file faults inside the system loader); it is refused with the message.
    std::ifstream in(EGBB_TEST_LIBRARY, std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 4096u);
    std::string no_magic = good;
    no_magic[0] = '#';
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", good.substr(0, 64)},
        {"half", good.substr(0, good.size() / 2)},
        {"last byte missing", good.substr(0, good.size() - 1)},
        {"no ELF magic", no_magic},
        {"text", "this is not a library\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = engine_dir("egbb_path ./egbb/\n");
        dir->make_dir("egbb");
        dir->write("egbb/egbbdll.so", c.bytes);
        const EngineRun r = run_engine(*dir, "protover 2\nname Ann X\nquit\n");
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_NE(r.raw.find("EgbbProbe not Loaded!\n"), std::string::npos) << r.raw;
        EXPECT_NE(r.output.find("feature done=1\nHello Ann!\nBye Bye\n"), std::string::npos)
            << r.output;
    }
}
