// Personality files: partial updates, comments, unknown words, the limits of one file, the
// ranges of the values, refused names, the built-in values, the two commands that load them,
// and the log block, in-process and through the real binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "search/search.h"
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
        for (Personality& p : personalities) p = DEFAULT_PERSONALITY;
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
          "rook_on_7th_scale 18\nlazy_margin 50\n");
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("all", r, ok), "");
    EXPECT_TRUE(ok);
    EXPECT_TRUE(same(r, Personality{11, 12, 13, 14, 15, 16, 17, 18, 50}));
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
          "   +90 rook_on_7th_scale\t7\n"
          "mobility_scale abc\n");
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("fmt", r, ok), "");
    EXPECT_TRUE(ok);
    Personality expected = distinct(0);
    expected.king_safety_scale = 120;
    expected.passed_pawn_scale = 90;
    expected.rook_on_7th_scale = 7;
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
    for (int i = 0; i < 120; ++i) text += "lazy_margin 0000" + std::to_string(100 + i) + "\n";
    text += "mobility_scale 77\n";
    write("long", text);
    Personality r = distinct(0);
    bool ok = false;
    EXPECT_EQ(load("long", r, ok),
              "Warning: personality long holds more than 2047 characters of settings; the "
              "rest is ignored.\n");
    EXPECT_TRUE(ok);
    Personality expected = distinct(0);
    expected.lazy_margin = 201;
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

// A missing or refused file keeps every phase as it was (none half loaded), and the engine
// goes on with the commands that follow.
TEST_F(PersonalityTest, AFileThatCannotBeLoadedKeepsEveryPhase) {
    write("x", "futl_margin 50\n");
    write("z", "futl_margin 70\n");
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"personality", "nosuch"}, "Personality nosuch not found!\n"},
        {{"personality", "../x"},
         "Personality ../x refused: the name must not hold a path separator.\n"},
        {{"multi_personality", "x", "y", "z"}, "Personality y not found!\n"},
        {{"multi_personality", "x", "z", "personality/x"},
         "Personality personality/x refused: the name must not hold a path separator.\n"},
    };
    for (const Case& c : cases) {
        for (int phase = 0; phase < 3; ++phase) personalities[phase] = distinct(10 * phase);
        std::vector<std::string> words = c.words;
        words.push_back("resign");
        words.push_back("700");
        std::vector<char*> tokens;
        for (std::string& w : words) tokens.push_back(w.data());
        tokens.push_back(nullptr);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(execute_commands(tokens.data())) << c.words[1];
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  std::string(c.message) + "The current personality is kept.\n");
        for (int phase = 0; phase < 3; ++phase) {
            EXPECT_TRUE(same(personalities[phase], distinct(10 * phase))) << c.words[1] << phase;
        }
        EXPECT_EQ(resign_value, 700) << "the command after it ran";
        resign_value = 600;
    }
}

// A name with a path separator is refused even where the file it names exists.
TEST_F(PersonalityTest, NamesWithAPathSeparatorAreRefused) {
    dir_.write("outside.per", "futl_margin 50\n");
    dir_.make_dir("personality/sub");
    dir_.write("personality/sub/inner.per", "futl_margin 60\n");
    dir_.write("personality/back\\slash.per", "futl_margin 70\n");
    for (const char* name : {"../outside", "sub/inner", "/etc/passwd", "back\\slash"}) {
        Personality r = distinct(0);
        bool ok = true;
        EXPECT_EQ(load(name, r, ok), std::string("Personality ") + name +
                                          " refused: the name must not hold a path separator.\n");
        EXPECT_FALSE(ok) << name;
        EXPECT_TRUE(same(r, distinct(0))) << name;
    }
}

// Every value is kept within its range (scales 0 to 400, margins 0 to 1000) with a warning;
// values within it, the ends included, are taken silently.
TEST_F(PersonalityTest, ValuesAreClampedToTheirRangeWithAWarning) {
    struct Case {
        const char* name;
        int Personality::*field;
        int max;
    };
    const Case fields[] = {
        {"futl_margin", &Personality::futl_margin, 1000},
        {"exchange_scale", &Personality::exchange_scale, 400},
        {"bishop_pair_scale", &Personality::bishop_pair_scale, 400},
        {"king_safety_scale", &Personality::king_safety_scale, 400},
        {"mobility_scale", &Personality::mobility_scale, 400},
        {"pawn_structure_scale", &Personality::pawn_structure_scale, 400},
        {"passed_pawn_scale", &Personality::passed_pawn_scale, 400},
        {"rook_on_7th_scale", &Personality::rook_on_7th_scale, 400},
        {"lazy_margin", &Personality::lazy_margin, 1000},
    };
    for (const Case& f : fields) {
        // value written, value kept
        const long long values[][2] = {{0, 0},          {f.max, f.max},     {-1, 0},
                                       {f.max + 1LL, f.max}, {INT_MAX, f.max}, {INT_MIN, 0},
                                       {99999999999LL, f.max}, {-99999999999LL, 0}};
        for (const auto& v : values) {
            write("p", std::string(f.name) + " " + std::to_string(v[0]) + "\n");
            Personality r = distinct(0);
            bool ok = false;
            const std::string out = load("p", r, ok);
            EXPECT_TRUE(ok);
            Personality expected = distinct(0);
            expected.*(f.field) = static_cast<int>(v[1]);
            EXPECT_TRUE(same(r, expected)) << f.name << " " << v[0];
            if (v[0] == v[1]) {
                EXPECT_EQ(out, "") << f.name << " " << v[0];
            } else {
                const long long read = std::clamp<long long>(v[0], INT_MIN, INT_MAX);
                EXPECT_EQ(out, "Warning: personality p sets " + std::string(f.name) + " " +
                                   std::to_string(read) + ", outside 0 to " +
                                   std::to_string(f.max) + "; " + std::to_string(v[1]) +
                                   " is used.\n");
            }
        }
    }
}

// Every value at the integer limits evaluates exactly as the ends of its range: no arithmetic
// sees the raw value (the sanitizer builds run this too, where an overflow stops the test).
TEST_F(PersonalityTest, ValuesAtTheIntegerLimitsEvaluateAsTheRangeEnds) {
    init_engine_tables();
    const char* const fens[] = {
        "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 9",
        "8/1qr5/7Q/2Nr1RN1/Q1pkq3/5n2/1r5K/2b3N1 w - - 0 1",
        "6k1/5ppp/8/1P6/8/8/2B2PPP/6K1 b - - 0 40",
        "r3k2r/1b1nqpp1/p3p2p/1pbpP3/3N1P2/P1N1B3/1PPQB1PP/R4R1K w kq - 0 15",
    };
    const struct {
        const char* written;
        Personality ends;
    } limits[] = {
        {"2147483647", {1000, 400, 400, 400, 400, 400, 400, 400, 1000}},
        {"-2147483648", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    const char* const names[] = {"futl_margin",       "exchange_scale",       "bishop_pair_scale",
                                 "king_safety_scale", "mobility_scale",       "pawn_structure_scale",
                                 "passed_pawn_scale", "rook_on_7th_scale",    "lazy_margin"};
    for (const auto& limit : limits) {
        std::string text;
        for (const char* name : names) text += std::string(name) + " " + limit.written + "\n";
        write("limit", text);
        std::vector<int> expected;
        for (Personality& p : personalities) p = limit.ends;
        for (const char* fen : fens) {
            hash_clear_all();
            expected.push_back(evaluate(*make_state(fen), EVAL_FULL));
        }
        testing::internal::CaptureStdout();
        for (Personality& p : personalities) {
            p = DEFAULT_PERSONALITY;
            EXPECT_TRUE(load_personality("limit", p));
        }
        testing::internal::GetCapturedStdout();
        for (size_t i = 0; i < std::size(fens); ++i) {
            hash_clear_all();
            EXPECT_EQ(evaluate(*make_state(fens[i]), EVAL_FULL), expected[i])
                << limit.written << " " << fens[i];
        }
    }
}

// Without a personality command the engine plays with the values of run/personality/default.per.
TEST_F(PersonalityTest, BuiltInValuesAreThoseOfTheDefaultFile) {
    dir_.write("personality/default.per",
               file_text(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per"));
    Personality from_file{};
    bool ok = false;
    EXPECT_EQ(load("default", from_file, ok), "");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(same(from_file, DEFAULT_PERSONALITY));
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

// Through the real binary: the file's kept lines go to the log only, and a missing file is
// reported while the engine goes on with the next command.
TEST(PersonalityProtocol, FileIsLoggedAndAMissingOneIsReported) {
    auto dir = engine_dir("personality calm\nht 1\npersonality gone\nht 2\n");
    dir->make_dir("personality");
    dir->write("personality/calm.per", "# a calm player\nfutl_margin 120\n lazy_margin 90\n");
    const EngineRun run = run_engine(*dir, "ht 4\n");
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output,
              "ht 32768 X 32 = 1MB\nPersonality gone not found!\nThe current personality is "
              "kept.\nht 65536 X 32 = 2MB\nht 131072 X 32 = 4MB\n");
    const std::string log = dir->read("log/log000.txt");
    EXPECT_NE(log.find("========== calm ===============\nfutl_margin 120\n lazy_margin 90\n\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("a calm player", log.find("========== calm")), std::string::npos);
}

// An empty settings file plays as one that loads the default personality: same scores.
TEST(PersonalityProtocol, NoPersonalityCommandScoresAsTheDefaultFile) {
    const std::string input =
        "setboard r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R w KQ - 2 9\nscore\n"
        "setboard 2r2rk1/1b2qppp/p3pn2/1p6/3N4/P1B1P3/1P2QPPP/2RR2K1 b - - 0 19\nscore\nquit\n";
    const EngineRun plain = run_engine(*engine_dir("egbb_load_type 0\n"), input);
    const EngineRun with_file = run_engine(*default_engine_dir("egbb_load_type 0\n"), input);
    ASSERT_FALSE(plain.timed_out);
    ASSERT_FALSE(with_file.timed_out);
    EXPECT_NE(plain.output.find("score"), std::string::npos) << plain.output;
    EXPECT_EQ(plain.output, with_file.output);
}
