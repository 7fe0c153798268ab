// make install into a temporary prefix: the installed engine finds its settings, personalities
// and bitbase library in share/tarnwel and plays from an empty folder in both protocols.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

TEST(Install, InstalledEnginePlaysFromAnEmptyFolder) {
    TempDir prefix;
    const std::string command = std::string("'") + TARNWEL_CMAKE + "' --install '" +
                                TARNWEL_BUILD_DIR + "' --prefix '" + prefix.path() +
                                "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    for (const char* file : {"bin/tarnwel", "bin/tarnwel-book", "bin/tarnwel-egbb",
                             "share/tarnwel/tarnwel.ini", "share/tarnwel/personality/default.per",
                             "share/tarnwel/egbb/egbbdll.so", "share/tarnwel/bench.epd"})
        EXPECT_TRUE(prefix.exists(file)) << file;

    const std::string engine = prefix.file("bin/tarnwel");
    struct Case {
        const char* input;
        const char* answer;
    };
    const Case cases[] = {
        {"xboard\nprotover 2\nnew\nsd 3\ngo\n", "\nmove "},
        {"uci\nisready\nposition startpos\ngo depth 3\n", "\nbestmove "},
        {"uci\nbench 2\n", "\nNodes searched: "},
    };
    for (const Case& c : cases) {
        TempDir empty;
        EngineProcess p(empty, {"-u", "TARNWEL_HOME", engine}, "/usr/bin/env");
        p.send(c.input);
        EXPECT_TRUE(p.wait_for(c.answer)) << p.output();
        EXPECT_FALSE(contains(p.output(), "not found")) << p.output();
        p.send("quit\n");
        EXPECT_EQ(p.wait_exit(), 0);
        // No log in the installed folder (it has no log/) and none in the empty folder.
        EXPECT_FALSE(empty.exists("log"));
    }
}
