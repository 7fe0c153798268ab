// Probing the book: hand-written book files, read back through the printed table and the
// chosen move. Keys come from FEN set-ups, so a probe that walked the moves wrongly, looked in
// the wrong section or compared keys wrongly would miss them.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "book_test_util.h"

namespace {

const char* const AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1";
const char* const AFTER_D4 = "rnbqkbnr/pppppppp/8/8/3P4/8/PPP1PPPP/RNBQKBNR b KQkq d3 0 1";
const char* const AFTER_C4 = "rnbqkbnr/pppppppp/8/8/2P5/8/PP1PPPPP/RNBQKBNR b KQkq c3 0 1";
const char* const AFTER_NF3 = "rnbqkbnr/pppppppp/8/8/8/5N2/PPPPPPPP/RNBQKB1R b KQkq - 1 1";
const char* const AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2";

class BookProbe : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        seed_random(20240611);
    }
    void TearDown() override { close_book(); }

    // Writes the bytes as "book.dat" of a fresh folder and opens it.
    void use_book(const std::string& bytes) {
        dir_ = std::make_unique<TempDir>();
        dir_->write("book.dat", bytes);
        open_book(dir_->file("book.dat").c_str());
    }

    std::unique_ptr<TempDir> dir_;
};

}  // namespace

TEST_F(BookProbe, SingleRecordIsShownAndChosen) {
    use_book(book_image({{key_of(AFTER_E4), 60, 20, 20, 100}}, {}));
    EXPECT_EQ(book_enabled, 1);
    auto s = make_state();
    const uint64_t key = s->key;
    std::set<int> sort_values;
    for (int probe_no = 0; probe_no < 100; ++probe_no) {
        const ProbeResult r = probe(*s);
        ASSERT_TRUE(r.header && r.well_formed) << r.output;
        ASSERT_EQ(r.rows.size(), 1u) << r.output;
        const ProbeRow& row = r.rows[0];
        EXPECT_EQ(row.move, "e2-e4");
        EXPECT_EQ(row.played, 100);
        EXPECT_NEAR(row.win, 60.0, 1e-9);
        EXPECT_NEAR(row.loss, 20.0, 1e-9);
        EXPECT_NEAR(row.draw, 20.0, 1e-9);
        EXPECT_EQ(row.learn, 100);
        // 70% x 100 played x 100 learn / (100 x 100 total) = 70, plus 0 to 15 at random.
        EXPECT_GE(row.sort_value, 70);
        EXPECT_LE(row.sort_value, 85);
        sort_values.insert(row.sort_value);
        EXPECT_EQ(text_of(r.move), "e2-e4");
        EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1),
                  std::string(BOOK_TABLE_HEADER) + "\n");
        EXPECT_NE(r.output.find("\n e2-e4      100   60.00%   20.00%   20.00%    100     "),
                  std::string::npos)
            << r.output;
    }
    EXPECT_GT(sort_values.size(), 5u);  // the random addition is drawn anew for each probe

    // The probe leaves the position and the root list as they were.
    EXPECT_EQ(s->key, key);
    EXPECT_EQ(s->history_len, 0);
    EXPECT_EQ(s->search_ply, 0);
    EXPECT_EQ(s->frame, &s->frames[0]);
    EXPECT_EQ(s->frame->move_count, 20);
    EXPECT_TRUE(board_is_ok(*s));
}

TEST_F(BookProbe, WeightZeroIsListedButNeverChosen) {
    use_book(book_image({{key_of(AFTER_E4), 60, 20, 20, 0}}, {}));
    auto s = make_state();
    for (int probe_no = 0; probe_no < 20; ++probe_no) {
        const ProbeResult r = probe(*s);
        ASSERT_TRUE(r.header);
        ASSERT_EQ(r.rows.size(), 1u);
        EXPECT_EQ(r.rows[0].move, "e2-e4");
        EXPECT_EQ(r.rows[0].learn, 0);
        EXPECT_EQ(r.rows[0].sort_value, 0);
        EXPECT_EQ(r.move, MOVE_NONE);
    }
}

TEST_F(BookProbe, NothingFoundPrintsNothing) {
    auto s = make_state();
    struct Case {
        const char* name;
        bool write_file;
        std::string bytes;
        int enabled;
    };
    const Case cases[] = {
        {"empty book", true, book_image({}, {}), 1},
        {"other positions only", true,
         book_image({{key_of(AFTER_E4_E5), 9, 9, 9, 9}}, {{key_of(AFTER_E4), 9, 9, 9, 9}}), 1},
        {"missing file", false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (c.write_file) dir.write("book.dat", c.bytes);
        open_book(dir.file("book.dat").c_str());
        EXPECT_EQ(book_enabled, c.enabled);
        EXPECT_EQ(book_is_open(), c.write_file);
        const ProbeResult r = probe(*s);
        EXPECT_EQ(r.output, "");
        EXPECT_EQ(r.move, MOVE_NONE);
    }
}

TEST_F(BookProbe, SectionFollowsTheSideToMove) {
    // After 1. e4 (Black to move) in the first section, after 1. e4 e5 in the second: found
    // when White probes the start and Black probes after 1. e4. With the sections swapped the
    // same keys are found by neither.
    const BookRecord e4{key_of(AFTER_E4), 10, 0, 0, 10};
    const BookRecord e5{key_of(AFTER_E4_E5), 0, 0, 10, 10};
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "right sections");
        use_book(swapped ? book_image({e5}, {e4}) : book_image({e4}, {e5}));
        auto s = make_state();
        const ProbeResult white = probe(*s);
        play(*s, "e2e4");
        const ProbeResult black = probe(*s);
        if (swapped) {
            EXPECT_EQ(white.output, "");
            EXPECT_EQ(black.output, "");
        } else {
            ASSERT_EQ(white.rows.size(), 1u);
            EXPECT_EQ(white.rows[0].move, "e2-e4");
            EXPECT_EQ(text_of(white.move), "e2-e4");
            ASSERT_EQ(black.rows.size(), 1u);
            EXPECT_EQ(black.rows[0].move, "e7-e5");
            EXPECT_EQ(black.rows[0].draw, 100.0);
            EXPECT_EQ(text_of(black.move), "e7-e5");
        }
    }
}

TEST_F(BookProbe, PositionsRepeatingTheGameAreNotLookedUp) {
    use_book(book_image({{key_of(AFTER_E4), 5, 5, 5, 50}, {key_of(AFTER_NF3), 5, 5, 5, 50}}, {}));
    const char* const shuffle[] = {"g1f3", "g8f6", "f3g1", "f6g8"};

    // A new game: both moves are in the book.
    auto fresh = make_state();
    EXPECT_EQ(probe(*fresh).rows.size(), 2u);

    // After 1. Nf3 Nf6 2. Ng1 Ng8, Nf3 would repeat the position after 1. Nf3.
    auto game = make_state();
    for (const char* m : shuffle) play(*game, m);
    const ProbeResult r = probe(*game);
    ASSERT_EQ(r.rows.size(), 1u) << r.output;
    EXPECT_EQ(r.rows[0].move, "e2-e4");

    // The same position set up anew (clock 4, move 3) on an object whose undo stack still
    // holds that game: records from before the set-up are not part of the game.
    ASSERT_TRUE(set_fen(*game, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 4 3"));
    EXPECT_EQ(probe(*game).rows.size(), 2u);
}

TEST_F(BookProbe, FiftyMoveRuleEndsTheBook) {
    // Ra8 gives check, Ra2 does not. At a clock of 100 after the move only the check is
    // looked up; beyond 100 nothing.
    use_book(book_image({{key_of("R3k3/8/8/8/8/8/8/4K3 b - - 0 1"), 3, 0, 0, 3},
                         {key_of("4k3/8/8/8/8/8/R7/4K3 b - - 0 1"), 3, 0, 0, 3}},
                        {}));
    struct Case {
        int clock;
        bool check_found;
        bool quiet_found;
    };
    for (const Case c : {Case{98, true, true}, Case{99, true, false}, Case{100, false, false}}) {
        SCOPED_TRACE(c.clock);
        auto s = make_state(("4k3/8/8/8/8/8/8/R3K3 w - - " + std::to_string(c.clock) + " 80").c_str());
        const ProbeResult r = probe(*s);
        EXPECT_EQ(row_of(r, "Ra1-a8") != nullptr, c.check_found) << r.output;
        EXPECT_EQ(row_of(r, "Ra1-a2") != nullptr, c.quiet_found) << r.output;
    }
}

TEST_F(BookProbe, RowsByPlayedAndTheHighestSortValueWins) {
    // Hand-computed sort values before the random addition (total played 90):
    // e4 (30/10/10): 70% x 50 x 100 / 9000 = 38; d4 (20/5/5): 75% x 30 x 100 / 9000 = 25;
    // c4 (4/4/2): 50% x 10 x 100 / 9000 = 5.
    // A section is sorted by key.
    std::vector<BookRecord> records = {{key_of(AFTER_C4), 4, 4, 2, 100},
                                       {key_of(AFTER_E4), 30, 10, 10, 100},
                                       {key_of(AFTER_D4), 20, 5, 5, 100}};
    std::sort(records.begin(), records.end(),
              [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; });
    use_book(book_image(records, {}));

    auto s = make_state();
    const std::map<std::string, int> base = {{"e2-e4", 38}, {"d2-d4", 25}, {"c2-c4", 5}};
    std::map<std::string, int> chosen;
    for (int probe_no = 0; probe_no < 200; ++probe_no) {
        const ProbeResult r = probe(*s);
        ASSERT_EQ(r.rows.size(), 3u) << r.output;
        EXPECT_EQ(r.rows[0].move, "e2-e4");
        EXPECT_EQ(r.rows[1].move, "d2-d4");
        EXPECT_EQ(r.rows[2].move, "c2-c4");
        const ProbeRow* best = nullptr;
        for (const ProbeRow& row : r.rows) {
            EXPECT_GE(row.sort_value, base.at(row.move));
            EXPECT_LE(row.sort_value, base.at(row.move) + 15);
            if (!best || row.sort_value > best->sort_value) best = &row;
        }
        EXPECT_EQ(text_of(r.move), best->move) << r.output;
        ++chosen[text_of(r.move)];
    }
    // e4's range (38..53) overlaps d4's (25..40); c4's (5..20) is always beaten.
    EXPECT_GT(chosen["e2-e4"], 0);
    EXPECT_GT(chosen["d2-d4"], 0);
    EXPECT_EQ(chosen["c2-c4"], 0);
    EXPECT_GT(chosen["e2-e4"], chosen["d2-d4"]);
}

TEST_F(BookProbe, EqualMovesShareTheChoice) {
    std::vector<BookRecord> records = {{key_of(AFTER_E4), 40, 40, 20, 500},
                                       {key_of(AFTER_D4), 40, 40, 20, 500}};
    std::sort(records.begin(), records.end(),
              [](const BookRecord& a, const BookRecord& b) { return a.key < b.key; });
    use_book(book_image(records, {}));
    auto s = make_state();
    std::map<std::string, int> chosen;
    constexpr int PROBES = 400;
    for (int probe_no = 0; probe_no < PROBES; ++probe_no) ++chosen[text_of(probe(*s).move)];
    EXPECT_EQ(chosen["e2-e4"] + chosen["d2-d4"], PROBES);
    EXPECT_GT(chosen["e2-e4"], PROBES * 3 / 10);
    EXPECT_GT(chosen["d2-d4"], PROBES * 3 / 10);
}

TEST_F(BookProbe, DamagedFilesOnlyMiss) {
    const uint64_t e4 = key_of(AFTER_E4);
    std::string garbage;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        garbage += char(x >> 24);
    }
    std::string cut_record = book_image(1, 0, {{e4, 1, 1, 1, 100}});
    cut_record.resize(8 + 10);
    struct Case {
        const char* name;
        std::string bytes;
        bool e4_found;
    };
    const Case cases[] = {
        {"header cut short", std::string("\x01\x00\x00", 3), false},
        // The search of records 0..999 meets records 499, 249, 124, 61, 30, 14, 6, 2 (all
        // beyond the end: one-bits, greater than any key) and then record 0.
        {"header promises 1000 records", book_image(1000, 0, {{e4, 1, 1, 1, 100}}), true},
        {"header promises 2 x 4294967295", book_image(0xFFFFFFFFu, 0xFFFFFFFFu, {}), false},
        {"record cut short", cut_record, false},
        // Unsorted: the search goes to record 1 (key 1, below), then record 2, and stops.
        {"unsorted section",
         book_image(3, 0, {{e4, 1, 1, 1, 100}, {1, 1, 1, 1, 100}, {~uint64_t(1), 1, 1, 1, 100}}),
         false},
        {"random bytes", garbage, false},
    };
    auto s = make_state();
    const uint64_t key = s->key;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_book(c.bytes);
        const ProbeResult r = probe(*s);
        EXPECT_EQ(row_of(r, "e2-e4") != nullptr, c.e4_found) << r.output;
        EXPECT_TRUE(r.well_formed) << r.output;
        if (r.move != MOVE_NONE) {
            EXPECT_NE(row_of(r, text_of(r.move)), nullptr);
        }
        EXPECT_EQ(s->key, key);
        // The second section too (Black to move after 1. e4).
        auto black = make_state(AFTER_E4);
        EXPECT_TRUE(probe(*black).well_formed);
    }

    // A directory in place of the file: it may open, but nothing can be read from it.
    TempDir dir;
    dir.make_dir("book.dat");
    open_book(dir.file("book.dat").c_str());
    const ProbeResult r = probe(*s);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.move, MOVE_NONE);
}

TEST_F(BookProbe, ValuesAreReadLittleEndianAndOnesPastTheEnd) {
    std::string bytes;
    for (int i = 1; i <= 12; ++i) bytes += char(i);
    use_book(bytes);
    // open_book has taken the two counts (bytes 1-4 and 5-8).
    EXPECT_EQ(read_book_value(2), 0x0A09u);
    EXPECT_EQ(read_book_value(4), 0xFFFF0C0Bu);
    EXPECT_EQ(read_book_value(8), ~uint64_t(0));
}
