// The book builder: small games and opening lines written for these tests, built into a book,
// read back record by record and probed by the engine. The expected counts were worked out by
// hand from the fixtures.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "builder_test_util.h"

namespace {

// Seven games, each with a task. Epsilon and Nu reach the same position by different move orders,
// Eta hides its moves among comments, nested variations and move marks, Iota has a move to a ninth
// rank, and Lambda has no result. The first two share 1. e4 with opposite results, so wins and
// losses must land on the right side.
const char* const FIXTURE_PGN =
    "[Event \"Fixture\"]\n"
    "[White \"Alpha\"]\n"
    "[Black \"Beta\"]\n"
    "[Result \"1-0\"]\n"
    "\n"
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 1-0\n"
    "\n"
    "[White \"Gamma\"]\n"
    "[Black \"Delta\"]\n"
    "[Result \"0-1\"]\n"
    "\n"
    "1. e4 c5 2. Nf3 d6 0-1\n"
    "\n"
    "[White \"Epsilon\"]\n"
    "[Black \"Zeta\"]\n"
    "[Result \"1/2-1/2\"]\n"
    "\n"
    "1. d4 d5 2. c4 e6 3. Nc3 1/2-1/2\n"
    "\n"
    "[White \"Eta\"]\n"
    "[Black \"Theta\"]\n"
    "[Result \"1/2-1/2\"]\n"
    "\n"
    "1.e4 {the king's pawn (of course)} e5 (1...c5 2.Nf3 {Sicilian} (2.c3)) 2.Nf3 $1 Nf6!?\n"
    "; the Petroff\n"
    "3.Nxe5 d6 1/2-1/2\n"
    "\n"
    "[White \"Iota\"]\n"
    "[Black \"Kappa\"]\n"
    "[Result \"1-0\"]\n"
    "\n"
    "1. e4 e5 2. Nf3 Nc6 3. Nf9 Nf6 1-0\n"
    "\n"
    "[White \"Lambda\"]\n"
    "[Black \"Mu\"]\n"
    "[Result \"*\"]\n"
    "\n"
    "1. e4 e5 *\n"
    "\n"
    "[White \"Nu\"]\n"
    "[Black \"Xi\"]\n"
    "[Result \"0-1\"]\n"
    "\n"
    "1. d4 e6 2. c4 d5 3. Nc3 0-1\n";

// One position, named by the moves that lead to it from the initial position, with the counts its
// record must hold. In the fixtures games is the sum of wins, losses and draws.
struct Expected {
    std::vector<const char*> moves;
    int wins, losses, draws, games;
};

// Counts for the side that moved into each position; Iota-Kappa is malformed and
// Lambda-Mu unfinished, so neither counts.
const Expected fixture_counts[] = {
    {{"e2e4"}, 1, 1, 1, 3},                            // Alpha 1-0, Gamma 0-1, Eta draw
    {{"e2e4", "e7e5"}, 0, 1, 1, 2},                    // Black: lost Alpha, drew Eta
    {{"e2e4", "e7e5", "g1f3"}, 1, 0, 1, 2},
    {{"e2e4", "e7e5", "g1f3", "b8c6"}, 0, 1, 0, 1},
    {{"e2e4", "e7e5", "g1f3", "b8c6", "f1b5"}, 1, 0, 0, 1},
    {{"e2e4", "c7c5"}, 1, 0, 0, 1},                    // Gamma; Eta's 1...c5 was a variation
    {{"e2e4", "c7c5", "g1f3"}, 0, 1, 0, 1},
    {{"e2e4", "c7c5", "g1f3", "d7d6"}, 1, 0, 0, 1},
    {{"e2e4", "e7e5", "g1f3", "g8f6"}, 0, 0, 1, 1},
    {{"e2e4", "e7e5", "g1f3", "g8f6", "f3e5"}, 0, 0, 1, 1},
    {{"e2e4", "e7e5", "g1f3", "g8f6", "f3e5", "d7d6"}, 0, 0, 1, 1},
    {{"d2d4"}, 0, 1, 1, 2},                            // Epsilon draw, Nu 0-1
    {{"d2d4", "d7d5"}, 0, 0, 1, 1},
    {{"d2d4", "d7d5", "c2c4"}, 0, 0, 1, 1},
    {{"d2d4", "d7d5", "c2c4", "e7e6"}, 0, 0, 1, 1},
    // 3. Nc3 is reached by both move orders (the double step's en-passant square is gone).
    {{"d2d4", "d7d5", "c2c4", "e7e6", "b1c3"}, 0, 1, 1, 2},
    {{"d2d4", "e7e6"}, 1, 0, 0, 1},
    {{"d2d4", "e7e6", "c2c4"}, 0, 1, 0, 1},
    {{"d2d4", "e7e6", "c2c4", "d7d5"}, 1, 0, 0, 1},    // en-passant square d6: its own key
};

// Looks the position up by key and compares its counts. The moves must not be empty for the
// section to follow from their number in this way: an odd count means White moved last (section
// 0), an even one Black (section 1). After e2e4 e7e5, two plies, the record must be in section 1.
void expect_counts(const BookFile& f, const Expected& e) {
    // The section is that of the side that has just moved, not of the side to move.
    const int section = e.moves.size() % 2 == 1 ? 0 : 1;
    const BookRecord* r = find_record(f, section, key_after(e.moves));
    // A fatal check, since the lines below read through the pointer.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->wins, e.wins);
    EXPECT_EQ(r->losses, e.losses);
    EXPECT_EQ(r->draws, e.draws);
    // The learn field of a freshly built book starts out equal to the number of games.
    EXPECT_EQ(r->learn, e.games);
    // Never in the other section.
    EXPECT_EQ(find_record(f, 1 - section, key_after(e.moves)), nullptr);
}

// The engine's tables must exist before any key is computed or book probed. The fixed seed gives
// each test the same random numbers, whatever ran before it.
class BookBuilderTest : public testing::Test {
protected:
    void SetUp() override {
        init_engine_tables();
        seed_random(777);
    }
    // The open book is state shared by the whole process, so it is closed here even when a check
    // has ended the test early.
    void TearDown() override { close_book(); }
};

}  // namespace

TEST_F(BookBuilderTest, GamesRoundTripThroughTheEngine) {
    auto run = build_book(FIXTURE_PGN);
    ASSERT_TRUE(run->written) << run->messages;
    // Each game read falls into one class: 5 counted + 1 malformed + 1 unfinished = 7.
    EXPECT_EQ(run->summary.games, 7);
    EXPECT_EQ(run->summary.counted, 5);
    EXPECT_EQ(run->summary.malformed, 1);
    EXPECT_EQ(run->summary.unfinished, 1);
    // Plies are counted from 1 over both sides: after 1. e4 e5 2. Nf3 Nc6 the bad move is the
    // fifth. The four good moves before it must not be counted either.
    EXPECT_EQ(run->messages,
              "fixture.pgn: game 5 (Iota - Kappa): unreadable move \"Nf9\" at ply 5; "
              "game skipped\n");

    const BookFile f = run->file();
    ASSERT_TRUE(f.size_ok);
    EXPECT_TRUE(strictly_sorted(f.section[0]));
    EXPECT_TRUE(strictly_sorted(f.section[1]));
    // Every position of the counted games, each once.
    EXPECT_EQ(f.count[0], 9u);
    // 9 + 10 = 19 is also the number of rows in fixture_counts, so the loop below covers the whole
    // book and a stray record would show up here.
    EXPECT_EQ(f.count[1], 10u);
    for (const Expected& e : fixture_counts) {
        SCOPED_TRACE(std::to_string(e.moves.size()) + " plies, last " + e.moves.back());
        expect_counts(f, e);
    }

    // The engine reads the same numbers: at the start and after 1. e4.
    open_book(run->path().c_str());
    auto s = make_state();
    ProbeResult r = probe(*s);
    // The counted games open with two different moves only, 1. e4 three times and 1. d4 twice.
    ASSERT_EQ(r.rows.size(), 2u) << r.output;
    EXPECT_EQ(r.rows[0].move, "e2-e4");
    EXPECT_EQ(r.rows[0].played, 3);
    EXPECT_EQ(r.rows[0].learn, 3);
    EXPECT_EQ(r.rows[1].move, "d2-d4");
    EXPECT_EQ(r.rows[1].played, 2);
    // 1. d4 has one loss and one draw for White, so losses are 1 of 2 games, 50 percent.
    EXPECT_NEAR(r.rows[1].loss, 50.0, 1e-9);
    play(*s, "e2e4");
    r = probe(*s);
    ASSERT_EQ(r.rows.size(), 2u) << r.output;
    EXPECT_EQ(r.rows[0].move, "e7-e5");
    EXPECT_EQ(r.rows[0].played, 2);
    // For Black now: 1...e5 lost Alpha's game and drew Eta's, again 1 of 2.
    EXPECT_NEAR(r.rows[0].loss, 50.0, 1e-9);
    EXPECT_EQ(r.rows[1].move, "c7-c5");
    // 1...c5 was played once and won. Had the variation in Eta's game been counted, this would be
    // lower.
    EXPECT_NEAR(r.rows[1].win, 100.0, 1e-9);
}

// Tests each limit alone: the first cuts games by depth, the second drops positions by their total
// number of games.
TEST_F(BookBuilderTest, MaximumPlyAndMinimumGames) {
    BookOptions two_plies;
    two_plies.max_ply = 2;
    BookFile f = build_book(FIXTURE_PGN, two_plies)->file();
    // e4, d4 / e4 e5, e4 c5, d4 d5, d4 e6.
    EXPECT_EQ(f.count[0], 2u);
    EXPECT_EQ(f.count[1], 4u);
    EXPECT_NE(find_record(f, 1, key_after({"e2e4", "e7e5"})), nullptr);
    // The third ply is just past the limit of 2, while the second, checked above, is just inside
    // it.
    EXPECT_EQ(find_record(f, 0, key_after({"e2e4", "e7e5", "g1f3"})), nullptr);

    BookOptions two_games;
    two_games.min_games = 2;
    f = build_book(FIXTURE_PGN, two_games)->file();
    ASSERT_TRUE(f.size_ok);
    // Nc3 has one game from each move order and reaches 2 only because both add to a single
    // record, so the limit must be applied after all games are summed.
    EXPECT_EQ(f.count[0], 4u);   // e4, e4 e5 Nf3, d4, the Nc3 transposition
    EXPECT_EQ(f.count[1], 1u);   // e4 e5
    for (const Expected& e : fixture_counts) {
        // The rows below the limit are covered by the two section counts: 4 + 1 = 5 rows have two
        // games or more.
        if (e.games >= 2) expect_counts(f, e);
    }
}

// Each opening line counts as one drawn game for the positions it passes through. 1. e4 gets 4:
// one each from B20 and B21a, and two from C20, whose repeated line counts again.
TEST_F(BookBuilderTest, OpeningLinesCountLinesThroughEachPosition) {
    const char* const lines =
        "#############\n"
        "# An opening-line file: comments, codes with extensions, continuation lines.\n"
        "#\n"
        "\n"
        "A00a \"Start position\"  *\n"
        "B20 \"Sicilian\"  1.e4 c5 *\n"
        "B21a \"Sicilian: Smith-Morra\"  1.e4 c5 2.d4 cxd4\n"
        "  3.c3 *\n"
        "C20 \"King's pawn\"  1.e4 e5 *\n"
        "C20 \"King's pawn\"  1.e4 e5 *\n"
        "C99z4 \"Broken\"  1.e4 e5 2.Qh9 *\n"
        "D00 \"Queen's pawn: 1...d5\"  1.d4 d5 *\n";
    auto run = build_book(lines, {}, "lines.eco");
    ASSERT_TRUE(run->written);
    EXPECT_EQ(run->summary.games, 7);
    // The start-position line has no moves but still counts as a line, which makes 6 with the
    // broken one left out.
    EXPECT_EQ(run->summary.lines, 6);
    EXPECT_EQ(run->summary.malformed, 1);
    EXPECT_EQ(run->messages,
              "lines.eco: line 6 (C99z4 \"Broken\"): unreadable move \"Qh9\" at ply 3; "
              "line skipped\n");

    const BookFile f = run->file();
    const Expected line_counts[] = {
        {{"e2e4"}, 0, 0, 4, 4},
        {{"e2e4", "c7c5"}, 0, 0, 2, 2},
        {{"e2e4", "c7c5", "d2d4", "c5d4", "c2c3"}, 0, 0, 1, 1},
        {{"e2e4", "e7e5"}, 0, 0, 2, 2},
        {{"d2d4"}, 0, 0, 1, 1},
        {{"d2d4", "d7d5"}, 0, 0, 1, 1},
    };
    for (const Expected& e : line_counts) {
        SCOPED_TRACE(e.moves.back());
        expect_counts(f, e);
    }
    // The six positions above and the two passed on the way in B21a, after 2.d4 and 2...cxd4.
    EXPECT_EQ(f.count[0] + f.count[1], 8u);
}

TEST_F(BookBuilderTest, OddInputIsSkippedOrCountedAsWritten) {
    std::string long_game = "[White \"Loop\"]\n[Result \"1/2-1/2\"]\n\n";
    for (int i = 1; i <= 300; ++i) long_game += std::to_string(i) + ". Nf3 Nf6 Ng1 Ng8 ";
    long_game += "1/2-1/2\n";   // 1200 plies: more than the undo stack holds
    struct Case {
        const char* name;
        std::string text;
        int games, counted, malformed, unfinished;
    };
    // The four numbers are games, counted, malformed and unfinished, and the last three add up to
    // the first. A lone "1-0" before a tag is no game. In the same case, "e5 1/2-1/2" after a
    // finished game is a new game, malformed because White cannot open with e5. After an unclosed
    // comment or variation the reader must pick up again at the next tag line, so only the first
    // game is lost.
    const Case cases[] = {
        {"empty input", "", 0, 0, 0, 0},
        {"BOM, CRLF and Latin-1 names",
         "\xEF\xBB\xBF[White \"M\xFCller, J\xF6rg\"]\r\n[Black \"Ba\xF1o\"]\r\n"
         "[Result \"1-0\"]\r\n\r\n1. e4 e5 1-0\r\n",
         1, 1, 0, 0},
        {"no result at all, then the next game's tags",
         "[White \"A\"]\n\n1. e4 e5\n\n[White \"B\"]\n[Result \"0-1\"]\n\n1. e4 0-1\n", 2, 1, 0,
         1},
        {"no terminator: the Result tag counts",
         "[White \"A\"]\n[Result \"1-0\"]\n\n1. e4 e5\n\n[White \"B\"]\n\n1. e4 *\n", 2, 1, 0,
         1},
        {"unclosed comment", "[White \"A\"]\n\n1. e4 { never closed\n\n[Result \"1-0\"]\n\n1. e4 1-0\n",
         2, 1, 0, 1},
        {"unclosed variation",
         "[White \"A\"]\n\n1. e4 (1. d4 d5\n[White \"B\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n", 2,
         1, 0, 1},
        {"a word too long to keep",
         "[White \"A\"]\n[Result \"1-0\"]\n\n1. e4 " + std::string(5000, 'N') + " 1-0\n", 1, 0,
         1, 0},
        {"escaped quote, tag without bracket, stray brackets and NAGs",
         "[White \"Joe \\\"the pawn\\\" Doe\"\n[Black \"X\"]]\n\n1. e4 $14 ) } ] e5 $ 1-0\n", 1,
         1, 0, 0},
        {"movetext without tags, two games", "1. e4 e5 1-0 1. d4 d5 0-1", 2, 2, 0, 0},
        {"stray result and text after a result", "1-0 [White \"A\"]\n\n1. e4 1-0 e5 1/2-1/2\n",
         2, 1, 1, 0},
        {"control bytes and high bytes",
         "\x01\x02\x1A 1. e4 \x80\xFE garbage\n[Result \"1-0\"]\n\n1. e4 1-0",
         2, 1, 1, 0},
        {"a game longer than the undo stack", long_game, 1, 1, 0, 0},
        {"a bad FEN tag",
         "[White \"A\"]\n[FEN \"8/8/8/8/8/8/8/8 w - - 0 1\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n", 1,
         0, 1, 0},
        {"a FEN tag", "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[Result \"1-0\"]\n\n1. e4 1-0\n",
         1, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto run = build_book(c.text);
        // A book must be written even when no game counts, as with the empty input.
        EXPECT_TRUE(run->written);
        EXPECT_EQ(run->summary.games, c.games) << run->messages;
        EXPECT_EQ(run->summary.counted, c.counted) << run->messages;
        EXPECT_EQ(run->summary.malformed, c.malformed) << run->messages;
        EXPECT_EQ(run->summary.unfinished, c.unfinished) << run->messages;
        const BookFile f = run->file();
        EXPECT_TRUE(f.size_ok);
        EXPECT_TRUE(strictly_sorted(f.section[0]));
        EXPECT_TRUE(strictly_sorted(f.section[1]));
    }

    // The long game's shuffle: four positions, each counted once for the one game, the last
    // of them the initial position with White to move.
    BookOptions all_plies;
    all_plies.max_ply = MAX_GAME_PLY;
    const BookFile f = build_book(long_game, all_plies)->file();
    EXPECT_EQ(f.count[0], 2u);
    EXPECT_EQ(f.count[1], 2u);
    // The initial position comes back after Ng8, a move by Black, hence section 1 although no
    // moves are given for the key.
    const BookRecord* start = find_record(f, 1, key_after({}));
    ASSERT_NE(start, nullptr);
    // The position recurs 300 times, but the game adds only one draw to it.
    EXPECT_EQ(start->draws, 1);
    EXPECT_EQ(start->learn, 1);
}

TEST_F(BookBuilderTest, ScrambledInputNeverBreaksTheReader) {
    // Pieces of real PGN shuffled and cut at random: whatever comes out must be a sound book.
    const std::string pieces[] = {
        "[White \"A\"]", "[Result \"1-0\"]", "\n", "\r\n", " ", "1.", "e4", "e5", "Nf3",
        "Nc6", "Bb5", "a6", "O-O", "{", "}", "(", ")", ";", "$1", "!?", "1-0", "0-1",
        "1/2-1/2", "*", "\"", "[", "]", "%", "#", "B20 \"x\"", "\xEF\xBB\xBF", "\xFF", "=Q",
        "exd5", "...", "\\"};
    // The fixed seed makes each round repeatable, and the failing text is printed with the sort
    // check.
    std::mt19937 rng(4242);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        // 0 to 199 pieces, so an empty text can come up too.
        const int n = int(rng() % 200);
        for (int i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        auto run = build_book(text);
        ASSERT_TRUE(run->written);
        const BookFile f = run->file();
        ASSERT_TRUE(f.size_ok);
        EXPECT_TRUE(strictly_sorted(f.section[0]) && strictly_sorted(f.section[1])) << text;
        // No expected counts exist for random text, but each game must still end in exactly one of
        // the three classes.
        EXPECT_EQ(run->summary.games, run->summary.counted + run->summary.malformed +
                                          run->summary.unfinished);
    }
}

TEST_F(BookBuilderTest, DefaultBookPlaysMainLinesOnly) {
    // The opening-line file of the default book (Debian package scid-data).
    const char* const eco = "/usr/share/scid/data/scid.eco";
    // The data comes from an installed package, so its absence skips the test instead of failing
    // it.
    if (!std::filesystem::exists(eco)) GTEST_SKIP() << eco << " is not installed";
    TempDir dir;
    BookBuilder b;
    // The builder is driven directly here: initialise, add the file, then write. The write needs
    // what the two steps before it have gathered.
    builder_init(b, BookOptions{}, nullptr);
    ASSERT_TRUE(builder_add_file(b, eco));
    ASSERT_TRUE(builder_write(b, dir.file("book.dat").c_str()));
    EXPECT_EQ(b.summary.malformed, 0);
    EXPECT_EQ(b.summary.unfinished, 0);
    // A lower bound, not an exact number, as the installed file may differ from one system to
    // another.
    EXPECT_GT(b.summary.lines, 10000);

    // At the start the two main moves have sort values; moves listed in a line or two do not.
    open_book(dir.file("book.dat").c_str());
    auto s = make_state();
    const ProbeResult r = probe(*s);
    ASSERT_GE(r.rows.size(), 10u);
    // Either main move is accepted, since the test does not fix which of the two the probe picks.
    EXPECT_TRUE(text_of(r.move) == "e2-e4" || text_of(r.move) == "d2-d4") << r.output;
    EXPECT_GT(row_of(r, "e2-e4")->sort_value, 100);
    EXPECT_GT(row_of(r, "d2-d4")->sort_value, 100);
    for (const ProbeRow& row : r.rows) {
        // A move found in only one or two lines must stay in the list of rows but with sort value
        // 0.
        if (row.played <= 2) {
            EXPECT_EQ(row.sort_value, 0) << row.move;
        }
    }
}
