// Start-up, the settings file, the command line, the dispatcher's word handling and the log,
// through the real binary.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "support/test_support.h"

namespace {

const char* const initial_board =
    "\n\trnbqkbnr\n\tpppppppp\n\t________\n\t________\n\t________\n\t________\n"
    "\tPPPPPPPP\n\tRNBQKBNR\n";

// The loader thread's lines come at a moment of their own; these tests look at the rest.
EngineRun run_quiet(const TempDir& dir, const std::string& input,
                    const std::vector<std::string>& args = {}) {
    EngineRun r = run_engine(dir, input, args);
    r.output = without_loader_lines(r.output);
    return r;
}

std::string read_log(const TempDir& dir, const std::string& name) {
    return without_loader_lines(dir.read(name));
}

}  // namespace

// A missing settings file: see run_folder_protocol_test.cpp (the engine looks beyond the
// working directory first).

TEST(Startup, SettingsFileCommentsAndOrder) {
    // Only the first character makes a comment; the file is one token list, so arguments
    // continue on the next line; the command line runs after the file, then standard input.
    auto dir = engine_dir(
        "name Alice B\n"
        "# name Carol C\n"
        "// name Dave D\n"
        "\n"
        " # name Eve E\n"
        "name\n"
        "Frank F\n");
    const EngineRun r = run_quiet(*dir, "name Gina G\n", {"name", "Hugo", "H"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(r.timed_out);
    const size_t alice = r.output.find("Hello Alice!\n");
    const size_t frank = r.output.find("Hello Frank!\n");
    const size_t hugo = r.output.find("Hello Hugo!\n");
    const size_t gina = r.output.find("Hello Gina!\n");
    ASSERT_NE(alice, std::string::npos);
    ASSERT_NE(frank, std::string::npos);
    ASSERT_NE(hugo, std::string::npos);
    ASSERT_NE(gina, std::string::npos);
    EXPECT_LT(alice, frank);
    EXPECT_LT(frank, hugo);
    EXPECT_LT(hugo, gina);
    EXPECT_FALSE(contains(r.output, "Carol"));
    EXPECT_FALSE(contains(r.output, "Dave"));
    // " # name Eve E" is no comment: "#" is tried as a move.
    EXPECT_TRUE(contains(r.output, "Error (unknown command): #\n"));
    EXPECT_TRUE(contains(r.output, "Hello Eve!\n"));

    const std::string log = read_log(*dir, "log/log000.txt");
    EXPECT_TRUE(contains(log, "========== tarnwel.ini =======\nname Alice B\n # name Eve E\n"
                              "name\nFrank F\n==============================\n"));
    EXPECT_FALSE(contains(log, "Carol"));
    EXPECT_TRUE(contains(log, ">name Gina G\nHello Gina!\n"));
}

TEST(Startup, QuitInSettingsFileStopsBeforeEverythingElse) {
    auto dir = engine_dir("name Alice B\nquit\nname Carol C\n");
    const EngineRun r = run_quiet(*dir, "name Gina G\n", {"name", "Hugo", "H"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, "Hello Alice!\nBye Bye\n");
}

TEST(Startup, QuitOnTheCommandLine) {
    auto dir = engine_dir("");
    const EngineRun r = run_quiet(*dir, "name Gina G\n", {"quit", "name", "Hugo"});
    EXPECT_EQ(r.output, "Bye Bye\n");
}

TEST(Startup, EndOfInputEndsSilently) {
    auto dir = engine_dir("");
    const EngineRun r = run_quiet(*dir, "d");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.output, initial_board);
}

TEST(Dispatcher, WordsAndArguments) {
    auto dir = engine_dir("");
    const EngineRun r = run_quiet(*dir,
                                   "name John Smith\n"
                                   "name John\n"
                                   "cores 2\n"
                                   "name\n"
                                   "xboard computer post nopost random ? . accepted x rejected y\n"
                                   "book maybe d\n"
                                   "quit\n"
                                   "name Never N\n");
    EXPECT_EQ(r.output,
              "Hello John!\n"
              "Hello John!\n"
              "Error (unknown command): cores\n"
              "Error (unknown command): 2\n" +
                  std::string(initial_board) + "Bye Bye\n");
}

TEST(Dispatcher, TokenizerSeparators) {
    auto dir = engine_dir("");
    // Tabs, carriage returns and runs of blanks separate words.
    const EngineRun r = run_quiet(*dir, "\tname\t\tAnn  X \r\nd\r\n");
    EXPECT_EQ(r.output, "Hello Ann!\n" + std::string(initial_board));
}

TEST(Dispatcher, LongLinesAreTakenWholeOrDroppedWhole) {
    // No part of a line is ever run as a line of its own: a front end's long result comment
    // stays a comment, a command after many blanks stays one word, and a line beyond the
    // limit is dropped with one message while the lines around it run.
    const std::string comment(400, 'x');
    // Built by append: GCC 12 warns falsely about operator+ on long temporaries.
    std::string huge = "name Zed ";
    huge.append(70000, 'z').append("\n");
    std::string padded = "sd 1\n";
    padded.append(250, ' ').append("force\ne2e4\nname Ann X\n");
    struct Case {
        std::string input;
        std::vector<std::string> present, absent;
    } cases[] = {
        {"force\ne2e4\nresult 1-0 {" + comment + " new d}\nd\n",
         {"\tPPPP_PPP\n"},
         {"Error", initial_board}},
        {padded,
         {"Hello Ann!\n"},
         {"Error", "move "}},
        {"name Ann X\n" + huge + "name Bo X\n",
         {"Hello Ann!\nError (line too long): a line of more than 65534 bytes is ignored\n"
          "Hello Bo!\n"},
         {"Zed"}},
        // The same while the engine thinks: the search goes on and plays its move.
        {"sd 4\ngo\n" + huge + "d\n",
         {"Error (line too long)", "move "},
         {"Zed", "Error (unknown"}},
    };
    for (const Case& c : cases) {
        auto dir = engine_dir("");
        const EngineRun r = run_quiet(*dir, c.input);
        SCOPED_TRACE(c.input.substr(0, 60));
        EXPECT_EQ(r.exit_code, 0);
        for (const std::string& text : c.present) EXPECT_TRUE(contains(r.output, text)) << r.output;
        for (const std::string& text : c.absent) EXPECT_FALSE(contains(r.output, text)) << r.output;
    }
}

TEST(Dispatcher, TooManyWordsAreCutWithAMessage) {
    std::string ini;
    for (int i = 0; i < 300; ++i) ini += "? ";
    ini += "name Late X\n";
    auto dir = engine_dir(ini);
    const EngineRun r = run_quiet(*dir, "name Early X\n");
    EXPECT_TRUE(contains(r.output, "more than 255 words"));
    EXPECT_FALSE(contains(r.output, "Hello Late!"));
    EXPECT_TRUE(contains(r.output, "Hello Early!"));
}

TEST(Dispatcher, OverlongSettingsAndCommandLineAreCutWithAMessage) {
    std::string ini;
    for (int i = 0; i < 300; ++i) ini += "xboard\n";   // 2100 characters
    ini += "name Late X\n";
    auto dir = engine_dir(ini);
    const std::vector<std::string> args(700, "xboard");   // 4900 characters
    const EngineRun r = run_quiet(*dir, "name Early X\n", args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(contains(r.output, "tarnwel.ini holds more than 2047 characters"));
    EXPECT_TRUE(contains(r.output, "command line is longer than 2047 characters"));
    EXPECT_FALSE(contains(r.output, "Hello Late!"));
    EXPECT_TRUE(contains(r.output, "Hello Early!"));
}

TEST(Dispatcher, HelpListing) {
    auto dir = engine_dir("");
    const EngineRun r = run_quiet(*dir, "help\n");
    EXPECT_EQ(r.output.rfind(". -- Send a search status update while analyzing.\n", 0), 0u);
    EXPECT_TRUE(contains(r.output, "egbb_load_type -- Set the egbb load type:\n\t 0 = none\n\t 1 = "
                                   "all 3/4 men\n\t 2 = selective loading of 5 men (not "
                                   "implemented yet)\n\t 3 = all 5 men\n\negbb_path -- "));
    EXPECT_TRUE(contains(r.output, "\nmt/cores -- Set the number of parallel threads of execution.\n"));
    const std::string last = "xboard -- Request xboard mode (the default).\n";
    EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
    EXPECT_EQ(count_of(r.output, " -- "), 51);
    // The listing bypasses the log.
    EXPECT_FALSE(contains(read_log(*dir, "log/log000.txt"), "Produce this listing"));
}

TEST(Dispatcher, IllegalFenKeepsThePosition) {
    auto dir = engine_dir("");
    const EngineRun r = run_quiet(*dir,
                                   "setboard 8/8/8/8/8/8/8/8 w - - 0 1\n"
                                   "setboard 4k3/8/8/8/8/8/8/4KK2 w - - 0 1\n"
                                   "setboard 4k3/8/8/8/8/8/8/3ZK3 w - -\n"
                                   "setboard 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1\n"
                                   "d\n"
                                   "setboard 8/8/8/8/8/8/8/K6k w - -\n"
                                   "d\n");
    EXPECT_EQ(count_of(r.output, "tellusererror Illegal position\n"), 4);
    EXPECT_TRUE(contains(r.output, initial_board));
    EXPECT_TRUE(contains(r.output, "\tK______k\n"));
}

TEST(Dispatcher, MalformedFenKeepsThePositionAndSide) {
    // Each of these used to be read as some other position (a short placement takes the side
    // letter for a square, an unknown letter was an empty square).
    const char* const malformed[] = {
        "4k3/8/8/8/8/8/4K3 w - - 0 1",       // seven ranks
        "4k3/8/8/8/8/8/8/4K3/8 w - - 0 1",   // nine ranks
        "4k3/8/8/8/8/8/8/4K3p w - - 0 1",    // nine squares in a rank
        "4k3/8/8/8/8/8/8/4K3 x - - 0 1",     // unknown side letter
        "4k3/8/8/8/8/8/8/4K1x1 w - - 0 1",   // unknown piece letter
        "P3k3/8/8/8/8/8/8/4K3 w - - 0 1",    // pawn on the last rank
        "4k3/8/8/8/8/8/8/P3K3 w - - 0 1",    // pawn on the first rank
    };
    std::string input = "setboard 7k/8/8/8/8/8/8/K7 b - - 0 1\n";
    for (const char* fen : malformed) input += std::string("setboard ") + fen + "\n";
    input += "d\nsd 2\ngo\n";
    auto dir = engine_dir("");
    const EngineRun r = run_quiet(*dir, input);
    EXPECT_EQ(count_of(r.output, "tellusererror Illegal position\n"),
              static_cast<int>(std::size(malformed)))
        << r.output;
    EXPECT_TRUE(contains(r.output, "\t_______k\n\t________\n")) << r.output;
    EXPECT_TRUE(contains(r.output, "\tK_______\n")) << r.output;
    // Black still moves: the engine plays the king on h8.
    EXPECT_TRUE(contains(r.output, "move Kh8-")) << r.output;
}

TEST(Log, NumbersFollowExistingFiles) {
    auto dir = engine_dir("");
    dir->write("log/log000.txt", "old\n");
    dir->write("log/log001.txt", "old\n");
    const EngineRun r = run_quiet(*dir, "name Ann X\n");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_TRUE(dir->exists("log/log002.txt"));
    EXPECT_EQ(read_log(*dir, "log/log000.txt"), "old\n");
    EXPECT_EQ(read_log(*dir, "log/log002.txt"),
              "========== tarnwel.ini =======\n==============================\n"
              "==============================\n>name Ann X\nHello Ann!\n");
    EXPECT_FALSE(dir->exists("log/log003.txt"));
}

TEST(Log, NoLogFolderMeansNoLog) {
    auto dir = engine_dir("name Ann X\n", /*with_log=*/false);
    const EngineRun r = run_quiet(*dir, "name Bo X\n");
    EXPECT_EQ(r.output, "Hello Ann!\nHello Bo!\n");
    EXPECT_FALSE(dir->exists("log"));
}

TEST(Log, OffAndOnAgain) {
    auto dir = engine_dir("log off\nname Ann X\n");
    const EngineRun r = run_quiet(*dir, "name Bo X\nlog on\nname Cy X\n");
    EXPECT_EQ(r.output, "Hello Ann!\nHello Bo!\nHello Cy!\n");
    // The settings block is written before the settings run; nothing more until "log on".
    EXPECT_EQ(read_log(*dir, "log/log000.txt"),
              "========== tarnwel.ini =======\nlog off\nname Ann X\n"
              "==============================\n>name Cy X\nHello Cy!\n");
}
