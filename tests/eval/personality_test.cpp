// Personality files: partial updates, comments, unknown words, the limits of one file, the
// two commands that load them, and the log block, in-process and through the real binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "support/test_support.h"

namespace {

// Runs the test inside a temporary directory holding personality/.
class PersonalityTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[4096];
        ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
        old_dir_ = buf;
        dir_.make_dir("personality");
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        for (Personality& p : personalities) p = distinct(0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_dir_.c_str()), 0);
        for (Personality& p : personalities) p = Personality{};
    }
    void write(const std::string& name, const std::string& text) {
        dir_.write("personality/" + name + ".per", text);
    }
    // A record whose fields all differ, so that any field written by mistake shows.
    static Personality distinct(int base) {
        return Personality{base + 1, base + 2, base + 3, base + 4, base + 5,
                           base + 6, base + 7, base + 8, base + 9};
    }
    // Loads and returns what was printed.
    static std::string load(const char* name, Personality& record, bool& ok) {
        testing::internal::CaptureStdout();
        ok = load_personality(name, record);
        return testing::internal::GetCapturedStdout();
    }

    TempDir dir_;
    std::string old_dir_;
};

bool same(const Personality& a, const Personality& b) {
    return a.futl_margin == b.futl_margin && a.exchange_scale == b.exchange_scale &&
           a.bishop_pair_scale == b.bishop_pair_scale &&
           a.king_safety_scale == b.king_safety_scale && a.mobility_scale == b.mobility_scale &&
           a.pawn_structure_scale == b.pawn_structure_scale &&
           a.passed_pawn_scale == b.passed_pawn_scale &&
           a.rook_on_7th_scale == b.rook_on_7th_scale && a.lazy_margin == b.lazy_margin;
}

}  // namespace

TEST_F(PersonalityTest, OneLineChangesOneField) {
    write("mob", "mobility_scale 150\n");
    Personality r = distinct(100);
    bool ok = false;
    EXPECT_EQ(load("mob", r, ok), "");
    EXPECT_TRUE(ok);
    Personality expected = distinct(100);
    expected.mobility_scale = 150;
    EXPECT_TRUE(same(r, expected));
}

TEST_F(PersonalityTest, EveryNameSetsItsOwnField) {
    write("all",
          "futl_margin 11\nexchange_scale 12\nbishop_pair_scale 13\nking_safety_scale 14\n"
          "mobility_scale 15\npawn_structure_scale 16\npassed_pawn_scale 17\n"
          "rook_on_7th_scale 18\nlazy_margin -50\n");
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("all", r, ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(same(r, Personality{11, 12, 13, 14, 15, 16, 17, 18, -50}));
}

TEST_F(PersonalityTest, CommentsBlankStartsAndLayout) {
    // '#' and '/' lines are skipped entirely (their names too); a line that begins with a
    // blank is read; pairs may run across lines and share a line; CR LF line ends work.
    write("fmt",
          "# futl_margin 999\n"
          "// lazy_margin 999\n"
          "/ exchange_scale 999\n"
          "\n"
          "  king_safety_scale 120\r\n"
          "passed_pawn_scale\n"
          "   +90 rook_on_7th_scale\t-7\n"
          "mobility_scale abc\n");
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("fmt", r, ok), "");
    EXPECT_TRUE(ok);
    Personality expected = distinct(0);
    expected.king_safety_scale = 120;
    expected.passed_pawn_scale = 90;
    expected.rook_on_7th_scale = -7;
    expected.mobility_scale = 0;   // no number gives 0
    EXPECT_TRUE(same(r, expected));
}

TEST_F(PersonalityTest, UnknownWordsAreReportedOneByOne) {
    // The misspelt name and its value are both unknown; a trailing name without a value is
    // ignored; loading goes on and succeeds.
    write("typo", "mobilty_scale 150\nlazy_margin 40\nfutl_margin\n");
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("typo", r, ok), "unknown command: mobilty_scale\nunknown command: 150\n");
    EXPECT_TRUE(ok);
    Personality expected = distinct(0);
    expected.lazy_margin = 40;
    EXPECT_TRUE(same(r, expected));
}

TEST_F(PersonalityTest, MissingFileFailsAndLeavesTheRecord) {
    Personality r = distinct(0);
    bool ok = true;
    EXPECT_EQ(load("nothere", r, ok), "Personality nothere not found!\n");
    EXPECT_FALSE(ok);
    EXPECT_TRUE(same(r, distinct(0)));
}

TEST_F(PersonalityTest, TextBeyondTheBufferIsCutAtALineWithAMessage) {
    // 120 lines of 20 characters: the first 102 fit into 2047 characters, the rest is cut.
    std::string text;
    for (int i = 0; i < 120; ++i) text += "lazy_margin " + std::to_string(1000000 + i) + "\n";
    text += "mobility_scale 77\n";
    write("long", text);
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("long", r, ok),
              "Warning: personality long holds more than 2047 characters of settings; the "
              "rest is ignored.\n");
    EXPECT_TRUE(ok);
    Personality expected = distinct(0);
    expected.lazy_margin = 1000101;
    EXPECT_TRUE(same(r, expected));
}

TEST_F(PersonalityTest, WordsBeyondTheListAreCutWithAMessage) {
    // 130 pairs are 260 words: the 255 kept end with the name of pair 127, which then has no
    // value; pair 126 (words 252 and 253) is the last one applied.
    std::string text;
    for (int i = 0; i < 130; ++i) text += "futl_margin " + std::to_string(i) + " ";
    text += "\n";
    write("many", text);
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("many", r, ok),
              "Warning: personality many holds more than 255 words; the rest is ignored.\n");
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.futl_margin, 126);
}

TEST_F(PersonalityTest, PersonalityCommandCopiesPhaseZeroIntoAllPhases) {
    write("x", "futl_margin 50\nlazy_margin 200\n");
    char w0[] = "personality", w1[] = "x";
    char* tokens[] = {w0, w1, nullptr};
    personalities[1] = distinct(10);
    personalities[2] = distinct(20);
    EXPECT_TRUE(execute_commands(tokens));
    Personality expected = distinct(0);
    expected.futl_margin = 50;
    expected.lazy_margin = 200;
    for (const Personality& p : personalities) EXPECT_TRUE(same(p, expected));
}

TEST_F(PersonalityTest, MultiPersonalityStopsAtTheFirstMissingFile) {
    write("x", "futl_margin 50\n");
    write("z", "futl_margin 70\n");
    char w0[] = "multi_personality", w1[] = "x", w2[] = "y", w3[] = "z";
    char* tokens[] = {w0, w1, w2, w3, nullptr};
    personalities[1] = distinct(10);
    personalities[2] = distinct(20);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(execute_commands(tokens));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Personality y not found!\n");
    EXPECT_EQ(personalities[0].futl_margin, 50);
    EXPECT_TRUE(same(personalities[1], distinct(10)));
    EXPECT_TRUE(same(personalities[2], distinct(20)));
}

TEST_F(PersonalityTest, MultiPersonalityLoadsThreePhases) {
    write("a", "futl_margin 1\n");
    write("b", "futl_margin 2\n");
    write("c", "futl_margin 3\n");
    char w0[] = "multi_personality", w1[] = "a", w2[] = "b", w3[] = "c";
    char* tokens[] = {w0, w1, w2, w3, nullptr};
    EXPECT_TRUE(execute_commands(tokens));
    for (int phase = 0; phase < 3; ++phase) {
        Personality expected = distinct(0);
        expected.futl_margin = phase + 1;
        EXPECT_TRUE(same(personalities[phase], expected)) << phase;
    }
}

// Through the real binary: the file's kept lines go to the log only, and a missing file ends
// the program before anything after it runs.
TEST(PersonalityProtocol, FileIsLoggedAndAMissingOneEndsTheProgram) {
    auto dir = engine_dir("personality calm\nht 1\npersonality gone\nht 2\n");
    dir->make_dir("personality");
    dir->write("personality/calm.per", "# a calm player\nfutl_margin 120\n lazy_margin 90\n");
    const EngineRun run = run_engine(*dir, "ht 4\n");
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "ht 32768 X 32 = 1MB\nPersonality gone not found!\n");
    const std::string log = dir->read("log/log000.txt");
    EXPECT_NE(log.find("========== calm ===============\nfutl_margin 120\n lazy_margin 90\n\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("a calm player", log.find("========== calm")), std::string::npos);
}
