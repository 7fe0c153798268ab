// The evaluation's commands through the real binary: "score", "mirror" and "runeval", checked
// against the same evaluation run in-process with the same personality.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eval/eval.h"
#include "eval/weights.h"
#include "frontend/frontend.h"
#include "search/search.h"
#include "support/test_support.h"

namespace {

// Personality of the runs: every scale at 100.
constexpr Personality FULL_SCALES = {100, 100, 100, 100, 100, 100, 100, 100, 150};
const char* const full_scales_file =
    "futl_margin 100\nexchange_scale 100\nbishop_pair_scale 100\nking_safety_scale 100\n"
    "mobility_scale 100\npawn_structure_scale 100\npassed_pawn_scale 100\n"
    "rook_on_7th_scale 100\nlazy_margin 150\n";

std::unique_ptr<TempDir> eval_dir() {
    auto dir = engine_dir("egbb_load_type 0\npersonality full\n");
    dir->make_dir("personality");
    dir->write("personality/full.per", full_scales_file);
    return dir;
}

std::string bk_suite() { return shared_data_dir() + "suites/bk.epd"; }

// In-process score of a position for the side to move, before and after the colour mirror.
struct Scores {
    int sc, sc1;
};
Scores in_process(const std::string& fen) {
    init_engine_tables();
    Personality saved[3];
    for (int i = 0; i < 3; ++i) {
        saved[i] = personalities[i];
        personalities[i] = FULL_SCALES;
    }
    hash_clear_all();
    auto s = make_state(fen.c_str());
    Scores out;
    out.sc = evaluate(*s, EVAL_FULL);
    mirror_board(*s);
    out.sc1 = evaluate(*s, EVAL_FULL);
    for (int i = 0; i < 3; ++i) personalities[i] = saved[i];
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::string text_after(const std::string& output, const std::string& marker) {
    const size_t at = output.find(marker);
    return at == std::string::npos ? std::string() : output.substr(at);
}

}  // namespace

TEST(EvalProtocol, RunevalOverSymmetricPositionsPrintsOnlyScoreLines) {
    auto dir = eval_dir();
    if (shared_data_dir().empty()) GTEST_SKIP() << "the shared data collections are not there";
    const EngineRun r = run_engine(*dir, "runeval " + bk_suite() + "\nd\nquit\n");
    ASSERT_FALSE(r.timed_out);
    const std::string run = text_after(r.output, "******************************************\n");
    ASSERT_FALSE(run.empty()) << r.output;

    // One "*N* score" line per position, numbered from 1, each the in-process evaluation.
    std::ifstream suite(bk_suite());
    std::string epd;
    std::vector<std::string> expected;
    while (std::getline(suite, epd)) {
        std::istringstream words(epd);
        std::string f[4];
        if (!(words >> f[0] >> f[1] >> f[2] >> f[3])) continue;
        const Scores s = in_process(f[0] + " " + f[1] + " " + f[2] + " " + f[3]);
        ASSERT_EQ(s.sc, s.sc1);
        char line[32];
        std::snprintf(line, sizeof line, "*%zu* %d", expected.size() + 1, s.sc);
        expected.push_back(line);
    }
    ASSERT_EQ(expected.size(), 24u);
    const auto got = lines_of(run);
    ASSERT_GE(got.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i + 1], expected[i]);
    EXPECT_EQ(run.find("WRONG"), std::string::npos);

    // Afterwards the game position is the initial one.
    EXPECT_NE(run.find("\n\trnbqkbnr\n\tpppppppp\n"), std::string::npos);
}

TEST(EvalProtocol, RunevalNumbersOnlyThePositionsItReads) {
    // Lines with fewer than four fields and positions the engine refuses are skipped without
    // a number; the last line has no line end. A queen behind a friendly queen, once measured
    // differently for the two colours, scores the same mirrored.
    const std::string queens = "4k3/8/3q4/8/8/8/Q7/Q5K1 w - -";
    const std::string pawns = "4k3/8/8/8/8/8/PP6/4K3 b - -";
    auto dir = eval_dir();
    dir->write("crafted.epd",
               queens + " bm Qa8; id \"queens\";\n"
               "just three fields\n"
               "4k3/8/8/8/8/8/8/8 w - - id \"no white king\";\n" +
               pawns);
    const EngineRun r = run_engine(*dir, "runeval crafted.epd\nquit\n");
    ASSERT_FALSE(r.timed_out);
    const Scores a = in_process(queens);
    const Scores b = in_process(pawns);
    ASSERT_EQ(a.sc, a.sc1);
    ASSERT_EQ(b.sc, b.sc1);
    char block[256];
    std::snprintf(block, sizeof block,
                  "******************************************\n*1* %d\n*2* %d\n", a.sc, b.sc);
    EXPECT_NE(r.output.find(block), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("WRONG"), std::string::npos) << r.output;
}

TEST(EvalProtocol, RunevalWithTheShippedPersonality) {
    // The position of a report that scored -1348 and -1349 mirrored under run/'s personality.
    auto dir = engine_dir("egbb_load_type 0\npersonality default\n");
    dir->make_dir("personality");
    std::ifstream shipped(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per");
    std::stringstream text;
    text << shipped.rdbuf();
    ASSERT_FALSE(text.str().empty());
    dir->write("personality/default.per", text.str());
    dir->write("report.epd", "8/1qr5/7Q/2Nr1RN1/Q1pkq3/5n2/1r5K/2b3N1 w - -\n");
    const EngineRun r = run_engine(*dir, "runeval report.epd\nquit\n");
    ASSERT_FALSE(r.timed_out);
    EXPECT_TRUE(contains(r.output, "*1* ")) << r.output;
    EXPECT_FALSE(contains(r.output, "WRONG")) << r.output;
}

TEST(EvalProtocol, RunevalReadsWholeLines) {
    // A long comment is no position, wherever its words fall: the words after byte 255 of
    // the first line look like a position of their own.
    const std::string pawns = "4k3/8/8/8/8/8/PP6/4K3 b - -";
    std::string long_comment = pawns + " c0 \"";
    long_comment.append(255 - long_comment.size() - 2, 'x').append("\" 4k3/8/8/8/8/8/8/4K3 w - -\n");
    auto dir = eval_dir();
    dir->write("long.epd", long_comment + pawns + "\n");
    const EngineRun r = run_engine(*dir, "runeval long.epd\nquit\n");
    ASSERT_FALSE(r.timed_out);
    const int sc = in_process(pawns).sc;
    EXPECT_TRUE(contains(r.output, "*1* " + std::to_string(sc) + "\n*2* " + std::to_string(sc) + "\n"))
        << r.output;
    EXPECT_FALSE(contains(r.output, "*3*")) << r.output;
}

TEST(EvalProtocol, EpdFilesWithoutPositionsLeaveTheGame) {
    // Missing, empty, without a position, or a folder: said so, and the game stays as it was,
    // for the evaluation run and the search run alike.
    struct Case {
        const char* what;
        const char* name;
        const char* said;
    } cases[] = {
        {"missing", "no_such_file.epd", "epd file not found!\n"},
        {"empty", "empty.epd", "epd file empty.epd holds no positions\n"},
        {"no position", "words.epd", "epd file words.epd holds no positions\n"},
        {"a folder", "folder.epd", "epd file folder.epd could not be read to its end\n"},
    };
    for (const char* command : {"runeval", "runsearch"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(command) + " " + c.what);
            auto dir = eval_dir();
            dir->write("empty.epd", "");
            dir->write("words.epd", "just three fields\n\n4k3/8/8/8/8/8/8/8 w - - no white king\n");
            dir->make_dir("folder.epd");
            const EngineRun r = run_engine(*dir, std::string("setboard 4k3/8/8/8/8/8/PP6/4K3 w - -\n"
                                                             "sd 1\n") +
                                                     command + " " + c.name + "\nd\nquit\n");
            ASSERT_FALSE(r.timed_out);
            EXPECT_TRUE(contains(r.output, c.said)) << r.output;
            EXPECT_TRUE(contains(r.output, "\tPP______\n\t____K___\n")) << r.output;
        }
    }
}

TEST(EvalProtocol, ScoreAndMirror) {
    const std::string middlegame =
        "r1bqk2r/pp3ppp/2n2n2/2bpp3/4P3/2PP1N2/PP1NBPPP/R1BQK2R w KQkq - 0 1";
    const Scores m = in_process(middlegame);
    ASSERT_EQ(m.sc, m.sc1);
    auto dir = eval_dir();
    const EngineRun r = run_engine(
        *dir, "new\nscore\nsetboard " + middlegame + "\nscore\nmirror\nscore\nd\nmirror\nd\n"
              "setboard 4k3/8/8/8/8/8/PP6/4K3 w - -\nscore\nquit\n");
    ASSERT_FALSE(r.timed_out);
    const std::string out = r.output;
    // The initial position: every term cancels but the side-to-move bonus.
    const size_t first = out.find("score = " + std::to_string(weights.tempo) + "\n");
    ASSERT_NE(first, std::string::npos) << out;
    const std::string twice = "score = " + std::to_string(m.sc) + "\n";
    const size_t second = out.find(twice, first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.find(twice, second + 1), std::string::npos) << "mirror changed the score";
    // The mirrored board, then the original again.
    EXPECT_NE(out.find("\n\tr_bqk__r\n\tpp_nbppp\n\t__pp_n__\n\t____p___\n\t__BPP___\n"
                       "\t__N__N__\n\tPP___PPP\n\tR_BQK__R\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n\tr_bqk__r\n\tpp___ppp\n\t__n__n__\n\t__bpp___\n\t____P___\n"
                       "\t__PP_N__\n\tPP_NBPPP\n\tR_BQK__R\n"),
              std::string::npos)
        << out;
    // Five men without bitbases: the evaluation answers, not the library's "not found".
    EXPECT_EQ(out.find("bitbase_score"), std::string::npos) << out;
    EXPECT_NE(out.find("score = " + std::to_string(in_process("4k3/8/8/8/8/8/PP6/4K3 w - -").sc) + "\n"),
              std::string::npos)
        << out;
}

TEST(EvalProtocol, RunsearchSearchesEachPositionAndCountsThem) {
    auto dir = eval_dir();
    dir->write("two.epd",
               "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - bm Qd1+;\n"
               "not a position\n"
               "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - bm d5;\n");
    const EngineRun r = run_engine(*dir, "sd 2\nruneval missing.epd\nrunsearch two.epd\nd\nquit\n");
    ASSERT_FALSE(r.timed_out);
    const std::string run = text_after(r.output, "******************************************\n");
    const size_t first = run.find("********** 1 ************\n");
    const size_t second = run.find("********** 2 ************\n");
    ASSERT_NE(first, std::string::npos) << r.output;
    ASSERT_NE(second, std::string::npos) << r.output;
    EXPECT_LT(first, second);
    EXPECT_EQ(run.find("********** 3"), std::string::npos);
    EXPECT_NE(run.find("\n\trnbqkbnr\n\tpppppppp\n", second), std::string::npos) << r.output;
}
