// The opening book through the real binary: "book" shows the table of book.dat in the working
// folder, the engine plays book moves for either side with the move in its thinking line,
// "book off" keeps the book out of the engine's choice, and the book is asked only within six
// plies of the last book move (or of the set-up).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "book/book_test_util.h"

namespace {

// The key after playing the moves from the initial position.
uint64_t key_after(const std::vector<const char*>& moves) {
    auto s = make_state();
    for (const char* m : moves) play(*s, m);
    return s->key;
}

std::string sorted_book(std::vector<BookRecord> first, std::vector<BookRecord> second) {
    auto by_key = [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; };
    std::sort(first.begin(), first.end(), by_key);
    std::sort(second.begin(), second.end(), by_key);
    return book_image(first, second);
}

// The line printed just before `needle`.
std::string line_before(const std::string& out, const std::string& needle) {
    const size_t at = out.find(needle);
    if (at == std::string::npos || at == 0) return "";
    const size_t start = out.rfind('\n', at - 2);
    return out.substr(start == std::string::npos ? 0 : start + 1,
                      at - 1 - (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

TEST(BookProtocol, BookCommandShowsTheTable) {
    auto dir = engine_dir("");
    dir->write("book.dat", book_image({{key_after({"e2e4"}), 60, 20, 20, 100}}, {}));
    const EngineRun r = run_engine(*dir, "book\nquit\n");
    EXPECT_EQ(r.exit_code, 0);
    const std::string table = std::string(BOOK_TABLE_HEADER) +
                              "\n e2-e4      100   60.00%   20.00%   20.00%    100 ";
    const size_t at = r.output.find(table);
    ASSERT_NE(at, std::string::npos) << r.output;
    EXPECT_TRUE(at == 0 || r.output[at - 1] == '\n') << r.output;
    int sort_value = -1;
    char rest[32] = "";
    ASSERT_EQ(std::sscanf(r.output.c_str() + at + table.size(), "%6d\n%31[^\n]", &sort_value,
                          rest),
              2)
        << r.output;
    EXPECT_GE(sort_value, 70);
    EXPECT_LE(sort_value, 85);
    EXPECT_STREQ(rest, "Bye Bye");
}

TEST(BookProtocol, MissingOrDamagedBookIsReported) {
    // "book" says what is wrong (a damaged book is still read as far as its records go); the
    // engine plays on.
    const std::string good = book_image({{key_after({"e2e4"}), 60, 20, 20, 100}}, {});
    struct Case {
        const char* what;
        const char* file;   // nullptr: no book.dat; "/": a folder in its place
        std::string bytes;
        const char* said;
    } cases[] = {
        {"missing", nullptr, "", "book: no book file book.dat\n"},
        {"last record cut", "book.dat", good.substr(0, good.size() - 3),
         "book: book.dat is damaged (21 bytes, not the 24 its header promises)\n"},
        {"header cut", "book.dat", good.substr(0, 5),
         "book: book.dat is damaged (5 bytes, not the "},
        {"bytes after the records", "book.dat", good + "x",
         "book: book.dat is damaged (25 bytes, not the 24 its header promises)\n"},
        {"a folder", "/", "", "book: book.dat is damaged (0 bytes, not the "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto dir = engine_dir("");
        if (c.file && std::string(c.file) == "/") dir->make_dir("book.dat");
        else if (c.file) dir->write(c.file, c.bytes);
        const EngineRun r = run_engine(*dir, "book\nbook on\nbook\nsd 2\ngo\nquit\n");
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(count_of(r.output, c.said), 2) << r.output;
        EXPECT_TRUE(contains(r.output, "\nmove ")) << r.output;
    }
}

TEST(BookProtocol, EnginePlaysBookMovesForBothSides) {
    // Moves no search would pick: 1. a3 for White, and 1. e4 a6 for Black.
    auto dir = engine_dir("sd 2\n");
    dir->write("book.dat", sorted_book({{key_after({"a2a3"}), 10, 0, 0, 100}},
                                       {{key_after({"e2e4", "a7a6"}), 10, 0, 0, 100}}));
    EngineProcess engine(*dir);
    engine.send("new\ngo\n");
    ASSERT_TRUE(engine.wait_for("move a2-a3\n")) << engine.output();
    // The thinking line shows the book move as the whole principal variation.
    const std::string thinking =
        line_before(without_loader_lines(engine.output()), "move a2-a3\n");
    int numbers[4];
    char pv[16] = "", more[16] = "";
    EXPECT_EQ(std::sscanf(thinking.c_str(), "%d %d %d %d %15s %15s", &numbers[0], &numbers[1],
                          &numbers[2], &numbers[3], pv, more),
              5)
        << engine.output();
    EXPECT_STREQ(pv, "a2-a3") << engine.output();

    engine.send("new\ne2e4\n");
    ASSERT_TRUE(engine.wait_for("move a7-a6\n")) << engine.output();
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(BookProtocol, BookOffKeepsTheBookOutOfTheChoice) {
    auto dir = engine_dir("sd 2\nbook off\n");
    dir->write("book.dat", book_image({{key_after({"a2a3"}), 10, 0, 0, 100}}, {}));
    EngineProcess engine(*dir);
    engine.send("new\ngo\n");
    ASSERT_TRUE(engine.wait_for("move ")) << engine.output();
    ASSERT_TRUE(engine.wait_for("\n"));
    // The table comes only from a probe.
    EXPECT_FALSE(contains(engine.output(), "Played")) << engine.output();

    // Switched on again, the next think asks the book.
    engine.send("book on\nnew\ngo\n");
    ASSERT_TRUE(engine.wait_for("move a2-a3\n")) << engine.output();
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
}

TEST(BookProtocol, BookIsAskedWithinSixPliesOfTheSetUp) {
    // Six plies into a new game the book still answers; after eight it is no longer asked.
    const std::vector<const char*> six = {"b1c3", "b8c6", "g1f3", "g8f6", "e2e3", "e7e6"};
    std::vector<const char*> eight = six;
    eight.insert(eight.end(), {"a2a3", "a7a6"});
    std::vector<const char*> six_then_d4 = six, eight_then_d4 = eight;
    six_then_d4.push_back("d2d4");
    eight_then_d4.push_back("d2d4");
    auto dir = engine_dir("sd 2\n");
    dir->write("book.dat", sorted_book({{key_after(six_then_d4), 10, 0, 0, 100},
                                        {key_after(eight_then_d4), 10, 0, 0, 100}},
                                       {}));

    auto script = [](const std::vector<const char*>& moves) {
        std::string text = "new\nforce\n";
        for (const char* m : moves) text += std::string(m) + "\n";
        return text + "go\n";
    };
    EngineProcess engine(*dir);
    engine.send(script(six));
    ASSERT_TRUE(engine.wait_for("move ")) << engine.output();
    ASSERT_TRUE(engine.wait_for("\n"));
    EXPECT_TRUE(contains(engine.output(), "move d2-d4\n")) << engine.output();
    EXPECT_TRUE(contains(engine.output(), "Played")) << engine.output();

    const size_t before = engine.output().size();
    engine.send(script(eight));
    ASSERT_TRUE(engine.wait_for("move ")) << engine.output();
    ASSERT_TRUE(engine.wait_for("\n"));
    EXPECT_FALSE(contains(engine.output().substr(before), "Played")) << engine.output();
    engine.send("quit\n");
    EXPECT_EQ(engine.wait_exit(), 0);
}
