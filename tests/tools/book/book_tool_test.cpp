// The tarnwel-book program: options, several inputs of both kinds, messages, summary, exit
// status, and no half-written book when it fails.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "builder_test_util.h"
#include "support/test_support.h"

namespace {

// Runs the command-line program through the shell in a temporary folder and checks what its user
// would see: exit status, messages and the files left behind. Each test writes its inputs into a
// TempDir, passes the arguments as one text to run_tool, then inspects the returned ToolRun and
// the folder. One test follows a successful build down to the stored record, the other walks a
// table of refused command lines, failing files and the help text.
struct ToolRun {
    int exit_code = -1;
    std::string output;   // standard output and standard error together
};

ToolRun run_tool(const TempDir& dir, const std::string& args) {
    const std::string command =
        "cd '" + dir.path() + "' && '" + TARNWEL_BOOK_TOOL + "' " + args + " 2>&1";
    ToolRun r;
    FILE* p = popen(command.c_str(), "r");
    // If the shell cannot be started, exit_code stays -1 and no expected status matches it.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    // The pipe is drained first, because closing it early could break the program off in
    // mid-write.
    const int status = pclose(p);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

TEST(BookTool, BuildsFromGamesAndLinesTogether) {
    init_engine_tables();
    TempDir dir;
    dir.write("games.pgn",
              "[White \"A\"]\n[Black \"B\"]\n[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 1-0\n\n"
              "[White \"C\"]\n[Black \"D\"]\n[Result \"0-1\"]\n\n1. e4 e6 2. Ke9 0-1\n");
    dir.write("lines.eco", "# lines\nC20 \"King's pawn\" 1.e4 e5 *\n");
    // The limit of 2 plies bounds what is stored, not what is read: Ke9 at ply 3 still discards
    // the whole second game.
    const ToolRun r = run_tool(dir, "--max-ply 2 -o out.dat games.pgn lines.eco");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(contains(r.output, "games.pgn: game 2 (C - D): unreadable move \"Ke9\" at ply 3; "
                                   "game skipped\n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, "3 games read: 2 counted (1 of them opening lines), 1 skipped "
                                   "as malformed, 0 without a result\n"))
        << r.output;
    // The size is 8 bytes of counts plus two records of 16 bytes, which makes 40.
    EXPECT_TRUE(contains(r.output, "out.dat: 2 positions (1 with Black to move, 1 with White to "
                                   "move), 40 bytes\n"))
        << r.output;
    EXPECT_TRUE(contains(r.output, " games per second\n")) << r.output;

    // After 1. e4: the game won by White, the line as a draw; two games through it.
    const BookFile f = read_book_file(dir.read("out.dat"));
    ASSERT_TRUE(f.size_ok);
    const BookRecord* e4 = find_record(f, 0, key_after({"e2e4"}));
    ASSERT_NE(e4, nullptr);
    EXPECT_EQ(e4->wins, 1);
    EXPECT_EQ(e4->draws, 1);
    EXPECT_EQ(e4->learn, 2);
    EXPECT_FALSE(dir.exists("out.dat.tmp"));
}

TEST(BookTool, UsageErrorsAndUnreadableInputs) {
    TempDir dir;
    dir.write("games.pgn", "1. e4 1-0\n");
    struct Case {
        const char* args;
        int exit_code;
        const char* says;
    };
    // Status 2 answers a faulty command line, 1 a file that cannot be read or written, 0 the
    // request for help.
    const Case cases[] = {
        {"", 2, "Usage: tarnwel-book"},
        {"--help", 0, "Usage: tarnwel-book"},
        {"--max-ply 0 games.pgn", 2, "--max-ply takes"},
        {"--max-ply x games.pgn", 2, "--max-ply takes"},
        {"--min-games -3 games.pgn", 2, "--min-games takes"},
        {"--output", 2, "--output needs a value"},
        {"--frobnicate games.pgn", 2, "unknown option --frobnicate"},
        {"games.pgn missing.pgn", 1, "missing.pgn: No such file or directory"},
        {"-o no/such/dir/book.dat games.pgn", 1, "could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run_tool(dir, c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
        EXPECT_TRUE(contains(r.output, c.says)) << r.output;
        EXPECT_FALSE(dir.exists("book.dat"));
    }
}
