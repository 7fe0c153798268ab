// The number and word readers every command and settings line goes through: a number read
// wrong here is a time control or a setting silently misread (as when an increment of 0.05 s
// was once read as 0).
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/text.h"

namespace {

TEST(TextNumbers, ParseIntReadsLikeStrtolAndSaturates) {
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},           {"-7", -7},         {"+3", 3},
        {"  12", 12},         {"12abc", 12},      {"abc", 0},
        {"", 0},              {nullptr, 0},       {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_int(c.text), c.value) << (c.text ? c.text : "(null)");
    }
}

TEST(TextNumbers, ParseSecondsKeepsTheFractionToTheMillisecond) {
    const struct {
        const char* text;
        int64_t ms;
    } cases[] = {
        {"12", 12000},
        {"0.05", 50},                 // a 2+0.05 increment
        {"0.1", 100},
        {"-1.5", -1500},
        {"-0.05", -50},               // the sign of a whole part of zero
        {"2.0009", 2000},             // digits past the millisecond are dropped
        {"1.23456", 1234},
        {"  3.5", 3500},
        {"5.", 5000},
        {"7:30", 7000},               // a clock's minutes:seconds is read by its caller
        {"x", 0},
        {nullptr, 0},
        {"99999999999.5", int64_t(INT_MAX) * 1000 + 500},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_seconds_ms(c.text), c.ms) << (c.text ? c.text : "(null)");
    }
}

TEST(TextNumbers, IsNumberWantsADigitAfterTheSign) {
    for (const char* yes : {"12", "-3", "+0", "7x"}) EXPECT_TRUE(is_number(yes)) << yes;
    for (const char* no : {"-", "a1", "", ".5", "+-1"}) EXPECT_FALSE(is_number(no)) << no;
    EXPECT_FALSE(is_number(nullptr));
}

TEST(TextWords, SplitCountsEveryWordButKeepsAtMostTheRoom) {
    const struct {
        const char* text;
        int max_words;
        int count;                          // what split_words returns
        const char* kept[4];                // the words it keeps, then a null entry
    } cases[] = {
        {"  go  now\tplease\r\n", 3, 3, {"go", "now", "please", nullptr}},
        {"a b c d", 2, 4, {"a", "b", nullptr}},
        {" \t\n", 1, 0, {nullptr}},
    };
    for (const auto& c : cases) {
        std::string line = c.text;   // split in place
        std::vector<char*> words(c.max_words + 1, line.data());
        ASSERT_EQ(split_words(line.data(), words.data(), c.max_words), c.count) << c.text;
        int i = 0;
        for (; c.kept[i]; ++i) EXPECT_STREQ(words[i], c.kept[i]);
        EXPECT_EQ(words[i], nullptr) << c.text;
    }
}

TEST(TextWords, TokenizeDropsWordsBeyondTheLimit) {
    std::string text;
    for (int i = 0; i < MAX_TOKENS + 10; ++i)
        text.append("w").append(std::to_string(i)).append(" ");
    std::vector<char> line(text.begin(), text.end());
    line.push_back('\0');
    char* tokens[MAX_TOKENS];
    ASSERT_EQ(tokenize(line.data(), tokens), MAX_TOKENS - 1);
    const std::string last_kept = std::string("w").append(std::to_string(MAX_TOKENS - 2));
    EXPECT_STREQ(tokens[MAX_TOKENS - 2], last_kept.c_str());
    EXPECT_EQ(tokens[MAX_TOKENS - 1], nullptr);
}

TEST(TextSettings, CommentsAndBlankLinesAreSkippedAndOnlyWholeLinesKept) {
    TempDir dir;
    dir.write("a.ini", "# comment\nht 64\n\n/ also a comment\nmt 2\nresign 600\n");
    char text[64];
    bool cut = true;
    ASSERT_TRUE(read_settings_lines(dir.file("a.ini").c_str(), text, sizeof text, cut));
    EXPECT_STREQ(text, "ht 64\nmt 2\nresign 600\n");
    EXPECT_FALSE(cut);

    // Room for the first two lines only: the third is left out whole, and the cut is told.
    char small[14];
    ASSERT_TRUE(read_settings_lines(dir.file("a.ini").c_str(), small, sizeof small, cut));
    EXPECT_STREQ(small, "ht 64\nmt 2\n");
    EXPECT_TRUE(cut);

    EXPECT_FALSE(read_settings_lines(dir.file("missing.ini").c_str(), text, sizeof text, cut));
}

}  // namespace
