// egbbdll.so through dlopen/dlsym, the way the engine loads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "support.hpp"

namespace {

using namespace egbb;
using namespace egbb_test;
namespace fs = std::filesystem;

using LoadFn = void (*)(char*, int, int);
using ProbeFn = int (*)(int, int, int, int, int, int, int, int, int);

// Drives the shared library through its two C entry points and compares its answers with scores
// worked out from the tests' own tables. The Library fixture opens the library and turns a Board
// into the nine integers of a probe; expected_score gives the value to compare with. Loaded tables
// belong to the library and outlive a single test, so a test that probes calls load first. The
// tests cover exported names, the score scale, order and colour symmetry, rejected arguments,
// damaged files and parallel probes.
constexpr int not_found = 99999;
constexpr int cache_bytes = 32 << 20;
// White's queen, rook, bishop, knight and pawn are 2 to 6, and Black's are the same plus 6, so 8
// to 12. The king entries stay 0 because kings travel in arguments of their own.
constexpr int engine_piece[2][6] = {{0, 2, 3, 4, 5, 6}, {0, 8, 9, 10, 11, 12}};  // [colour][type]

// Each test gets a new fixture object, but since the handle is never closed, dlopen returns the
// same library again within one process, with whatever was loaded before.
class Library : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW makes an unresolved symbol fail here, where dlerror can name it, instead of at
        // a later call.
        handle_ = dlopen(EGBB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        load_ = reinterpret_cast<LoadFn>(dlsym(handle_, "load_egbb_5men"));
        probe_ = reinterpret_cast<ProbeFn>(dlsym(handle_, "probe_egbb_5men"));
        ASSERT_NE(load_, nullptr);
        ASSERT_NE(probe_, nullptr);
    }
    // No dlclose: like the engine, the library stays loaded to the end, so
    // the tables it never frees stay reachable.
    // Loads `dir` and returns what the library printed.
    std::string load(const std::string& dir, int load_type) {
        // The entry point takes a non-const char*, so it gets a private, writable copy of the
        // path.
        std::string text = dir;
        testing::internal::CaptureStdout();
        load_(text.data(), cache_bytes, load_type);
        return testing::internal::GetCapturedStdout();
    }
    // Probes with the men in the engine's order.
    int probe(const Board& b) const {
        // White's men come before Black's, each side from pawn to queen. KQKR thus gives (2,
        // square) and then (9, square).
        int wk = -1, bk = -1;
        std::vector<std::pair<int, int>> rest;
        for (int color : {white, black})
            for (int type : {pawn, knight, bishop, rook, queen})
                for (const Man& m : b.men)
                    if (m.color == color && m.type == type) rest.push_back({engine_piece[color][type], m.sq});
        for (const Man& m : b.men)
            if (m.type == king) (m.color == white ? wk : bk) = m.sq;
        return probe_list(b.stm, wk, bk, rest);
    }
    int probe_list(int stm, int wk, int bk, std::vector<std::pair<int, int>> rest) const {
        // The probe has room for three men besides the kings, and unused places are filled with
        // code 0 on square 0. The list is taken by value, so the padding never reaches the
        // caller's copy.
        rest.resize(3, {0, 0});
        return probe_(stm, wk, bk, rest[0].first, rest[0].second, rest[1].first, rest[1].second, rest[2].first,
                      rest[2].second);
    }
    void* handle_ = nullptr;
    LoadFn load_ = nullptr;
    ProbeFn probe_ = nullptr;
};

// A negative code means the tables hold no answer, which the library must report as not_found.
int expected_score(const Board& b) {
    int c = lookup(tables(), b);
    return c < 0 ? not_found : code_to_score(static_cast<std::uint8_t>(c));
}

TEST_F(Library, ExportsOnlyTheEntryPoints) {
    EXPECT_EQ(dlsym(handle_, "_ZN4egbb11lookup_codeERKNS_8TableSetERKNS_13LoosePositionE"), nullptr);
    // The whole dynamic symbol table, as binutils' nm reads it.
    std::FILE* nm = popen("nm -D --defined-only \"" EGBB_LIBRARY "\" 2>/dev/null", "r");
    ASSERT_NE(nm, nullptr);
    std::vector<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        std::size_t last = text.find_last_of(' ');
        // The name is what follows the last space, without the line end. In "0 T load_egbb_5men\n"
        // the space is at 3 and the last letter at 17, so 14 characters are taken.
        names.push_back(text.substr(last + 1, text.find_last_not_of("\r\n") - last));
    }
    // A missing nm shows up only here: popen succeeds as soon as the shell starts, and the shell
    // then returns a failure status.
    if (pclose(nm) != 0) GTEST_SKIP() << "nm not available";
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"load_egbb_5men", "probe_egbb_5men"}));
}

TEST_F(Library, ScoreScale) {
    load(data_dir(), 1);
    struct Case {
        Board board;
        int score;
    };
    // Scores are from the side to move: 40 is taken off per ply to mate, being mated costs the
    // full 10000, and the stalemate in the last case is 0.
    const Case cases[] = {
        // Ra1-a8 mates at once; Black, mated, scores the full loss.
        {{{{white, king, square("e6")}, {white, rook, square("a1")}, {black, king, square("e8")}}, white, -1}, 10000 - 40},
        {{{{white, king, square("e6")}, {white, rook, square("a8")}, {black, king, square("e8")}}, black, -1}, -10000},
        {{{{white, king, square("d1")}, {white, queen, square("b6")}, {black, king, square("a8")}}, black, -1}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(probe(c.board), c.score);
    // Nearer wins score higher; the longest KQKR win still clears 3000 after
    // the engine's adjustment at ply 69.
    EXPECT_GT(win_score(1), win_score(3));
    EXPECT_GT(win_score(69) - 40 * 69 - 40, 3000);
    // The adjustment is 40 * 69 + 40 = 2800, so the score must exceed 5800. A plain 10000 - 40 *
    // 253 would already be below zero.
    EXPECT_GT(win_score(253) - 40 * 69 - 40, 3000);
    EXPECT_LT(win_score(0), 20000 - 40 * 128);
}

TEST_F(Library, AnyManOrderAndEitherColourGiveTheSameAnswer) {
    ASSERT_NE(load(data_dir(), 1).find("loaded"), std::string::npos);
    std::mt19937 rng(4242);
    for (const char* ending : {"KPK", "KQK", "KQKR", "KBNK", "KNNK"}) {
        Material m = *parse_material(ending);
        int checked = 0;
        for (int n = 0; n < 3000; ++n) {
            Board b = random_board(m, rng);
            int want = expected_score(b);
            ASSERT_EQ(probe(b), want) << ending;
            // Positions without an answer are compared once above, then left out of the reordering
            // and colour checks.
            if (want == not_found) continue;
            ++checked;
            // The same men in every order.
            int wk = b.men[0].sq, bk = b.men[1].sq;
            std::vector<std::pair<int, int>> rest;
            for (std::size_t i = 2; i < b.men.size(); ++i)
                rest.push_back({engine_piece[b.men[i].color][b.men[i].type], b.men[i].sq});
            // next_permutation stops after the highest order, so only a sorted start visits them
            // all.
            std::sort(rest.begin(), rest.end());
            do ASSERT_EQ(probe_list(b.stm, wk, bk, rest), want) << ending;
            while (std::next_permutation(rest.begin(), rest.end()));
            // Colours swapped and the board turned over.
            Board flipped = b;
            flipped.stm ^= 1;
            for (Man& x : flipped.men) {
                x.color ^= 1;
                // Flipping these three bits mirrors the rank and keeps the file: e2, 12, becomes
                // e7, 52.
                x.sq ^= 56;
            }
            ASSERT_EQ(probe(flipped), want) << ending;
        }
        // Guards against a run in which nearly every random board had no answer and the symmetry
        // checks were skipped.
        EXPECT_GT(checked, 1000) << ending;
    }
}

TEST_F(Library, AnswersNotFoundOutsideTheLoadedPositions) {
    const int e1 = square("e1"), e8 = square("e8"), d1 = square("d1"), e2 = square("e2"), e7 = square("e7");
    struct Case {
        const char* what;
        int args[9];
        int score;
    };
    // The arguments are side to move, both king squares, then three pairs of code and square. The
    // first case is a valid position that scores 9400, since mate in 8 moves is 15 plies; it shows
    // that the refusals below it come from their arguments.
    const Case cases[] = {
        {"KQK, mate in 8 moves", {0, e1, e8, 2, d1, 0, 0, 0, 0}, 10000 - 40 * 15},
        {"no such piece code", {0, e1, e8, 7, d1, 0, 0, 0, 0}, not_found},
        {"king code as a man", {0, e1, e8, 1, d1, 0, 0, 0, 0}, not_found},
        {"piece code past the range", {0, e1, e8, 13, d1, 0, 0, 0, 0}, not_found},
        {"square past the board", {0, e1, e8, 2, 64, 0, 0, 0, 0}, not_found},
        {"negative king square", {0, -1, e8, 2, d1, 0, 0, 0, 0}, not_found},
        {"side to move out of range", {2, e1, e8, 2, d1, 0, 0, 0, 0}, not_found},
        {"man on a king's square", {0, e1, e8, 2, e8, 0, 0, 0, 0}, not_found},
        {"two men on one square", {0, e1, e8, 2, d1, 3, d1, 0, 0}, not_found},
        {"white pawn on the last rank", {0, e1, e8, 6, square("a8"), 0, 0, 0, 0}, not_found},
        {"black pawn on the first rank", {0, e1, e8, 12, square("a1"), 0, 0, 0, 0}, not_found},
        {"kings touching", {0, e1, e2, 2, square("a5"), 0, 0, 0, 0}, not_found},
        {"side not to move in check", {0, e1, e8, 2, e7 - 8, 0, 0, 0, 0}, not_found},
        {"ending not loaded (KQQK)", {0, e1, e8, 2, d1, 2, square("c1"), 0, 0}, not_found},
        {"five men, none loaded", {0, e1, e8, 2, d1, 3, square("c1"), 9, square("a8")}, not_found},
    };
    load(data_dir(), 1);
    for (const Case& c : cases) {
        const int* a = c.args;
        EXPECT_EQ(probe_(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]), c.score) << c.what;
    }
    // A directory that does not exist loads nothing, with one line.
    std::string said = load(data_dir() + "/no-such-dir", 1);
    EXPECT_EQ(said, "egbb: " + data_dir() + "/no-such-dir: no such directory, nothing loaded\n");
    // This position was answered before, so a load that finds nothing also drops the earlier
    // tables.
    EXPECT_EQ(probe_(0, e1, e8, 2, d1, 0, 0, 0, 0), not_found);
    // Load type 0 holds nothing; loading again restores the answers.
    load(data_dir(), 0);
    EXPECT_EQ(probe_(0, e1, e8, 2, d1, 0, 0, 0, 0), not_found);
    // A trailing slash on the folder is accepted, and load type 2 gives the same score as type 1.
    load(data_dir() + "/", 2);
    EXPECT_EQ(probe_(0, e1, e8, 2, d1, 0, 0, 0, 0), 10000 - 40 * 15);
}

TEST_F(Library, DamagedFilesAreRejectedWithAMessage) {
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / ("egbb-damaged-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const char* e : {"KQK", "KRK", "KBK", "KNK", "KBNK"})
        fs::copy_file(fs::path(data_dir()) / (std::string(e) + ".egb"), dir / (std::string(e) + ".egb"));
    // Flips one bit, so the byte is certain to change. Reading moves the file position, hence the
    // second seek before writing.
    auto patch = [&](const char* file, std::streamoff at) {
        std::fstream f(dir / file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(at);
        char c = static_cast<char>(f.get());
        f.seekp(at);
        f.put(static_cast<char>(c ^ 0x10));
    };
    patch("KQK.egb", 64 + 1000);                                   // payload byte
    patch("KBK.egb", 0);                                           // magic
    fs::resize_file(dir / "KRK.egb", fs::file_size(dir / "KRK.egb") - 100);
    { std::ofstream(dir / "KNK.egb", std::ios::app | std::ios::binary) << 'x'; }
    // KPK is missing altogether.

    std::string said = load(dir.string(), 1);
    for (const char* line : {"egbb: KQK.egb: bad checksum, ignored", "egbb: KBK.egb: not a bitbase file, ignored",
                             "egbb: KRK.egb: truncated, ignored", "egbb: KNK.egb: trailing bytes, ignored"})
        EXPECT_NE(said.find(line), std::string::npos) << line << "\nprinted:\n" << said;
    // Missing files share one line: KPK and the four-man files not copied.
    std::size_t at = said.find("egbb: KPK.egb KQQK.egb ");
    // Must hold before the substr below, which would throw on npos.
    ASSERT_NE(at, std::string::npos) << said;
    std::string missing_line = said.substr(at, said.find('\n', at) - at);
    EXPECT_EQ(missing_line.find("KBNK"), std::string::npos);
    EXPECT_TRUE(missing_line.ends_with(" KPKP.egb: missing, ignored")) << missing_line;

    // A man on a5 does not attack e8, so with White to move these positions are legal and
    // not_found can only come from the table being absent.
    auto kxk = [&](int code) { return probe_(0, square("e1"), square("e8"), code, square("a5"), 0, 0, 0, 0); };
    EXPECT_EQ(kxk(2), not_found);   // KQK
    EXPECT_EQ(kxk(3), not_found);   // KRK
    EXPECT_EQ(kxk(4), not_found);   // KBK
    EXPECT_EQ(kxk(5), not_found);   // KNK
    EXPECT_EQ(kxk(6), not_found);   // KPK
    Board kbnk{{{white, king, square("e1")}, {white, bishop, square("c1")}, {white, knight, square("b1")},
                {black, king, square("e8")}}, white, -1};
    // The intact file must still answer although its neighbours were refused.
    EXPECT_EQ(probe(kbnk), expected_score(kbnk));
    EXPECT_GT(probe(kbnk), 0);

    // A header that lies about the ending is refused too.
    fs::copy_file(dir / "KBNK.egb", dir / "KNNK.egb");
    // The copy is sound KBNK data under another name, so only the comparison of ending and file
    // name can refuse it.
    said = load(dir.string(), 1);
    EXPECT_NE(said.find("egbb: KNNK.egb: wrong ending, ignored"), std::string::npos) << said;
    fs::remove_all(dir);
}

TEST_F(Library, ConcurrentProbesAgreeWithSerialOnes) {
    load(data_dir(), 1);
    std::mt19937 rng(99);
    std::vector<Board> boards;
    std::vector<int> want;
    for (const char* ending : {"KQKR", "KBNK", "KPK", "KRK"}) {
        Material m = *parse_material(ending);
        for (int i = 0; i < 5000; ++i) {
            boards.push_back(random_board(m, rng));
            // Expected scores are computed before any thread starts; the threads then only read
            // both vectors.
            want.push_back(expected_score(boards.back()));
        }
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < 4; ++t)
        pool.emplace_back([&, t] {
            for (std::size_t i = 0; i < boards.size(); ++i) {
                // Each thread starts 1237 boards further on and steps by 7. As 7 shares no factor
                // with the 20000 boards, every thread still visits each board once, in an order
                // shifted from the others.
                std::size_t k = (i * 7 + static_cast<std::size_t>(t) * 1237) % boards.size();
                if (probe(boards[k]) != want[k]) ++wrong;
            }
        });
    for (auto& th : pool) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
