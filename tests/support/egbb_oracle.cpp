/*
 * Asks a shared bitbase library, loaded into the test process, for the values of positions, and
 * builds the data, engine directories and random positions that such tests use. prepare_data has
 * to run before the first probe, because the library is loaded once with whatever data exists
 * then, and even a failed load is kept for the rest of the process. The linking functions give an
 * engine directory the same library and data files through symbolic links.
 */
#include "support/egbb_oracle.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace egbb_oracle {

namespace {

namespace fs = std::filesystem;

// The bitbase tools, built beside the engine (tools/egbb).
const std::string generator = std::string(TARNWEL_BUILD_DIR) + "/tools/egbb/tarnwel-egbb";
const std::string library = std::string(TARNWEL_BUILD_DIR) + "/tools/egbb/egbbdll.so";
constexpr const char* data_endings = "KPK KQKR";

using LoadFn = void (*)(char*, int, int);
using ProbeFn = int (*)(int, int, int, int, int, int, int, int, int);

// The library in this process, loaded with the intact test data.
ProbeFn probe_function() {
    static ProbeFn probe = [] {
        // The handle is never closed, so the returned function pointer stays valid until the
        // process ends.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) return ProbeFn(nullptr);
        auto load = reinterpret_cast<LoadFn>(dlsym(handle, "load_egbb_5men"));
        auto p = reinterpret_cast<ProbeFn>(dlsym(handle, "probe_egbb_5men"));
        if (!load || !p) return ProbeFn(nullptr);
        std::string dir = data_dir();
        testing::internal::CaptureStdout();   // its summary line
        load(dir.data(), 0, 1);
        testing::internal::GetCapturedStdout();
        return p;
    }();
    return probe;
}

}  // namespace

const std::string& data_dir() {
    static const std::string dir = std::string(TARNWEL_BUILD_DIR) + "/tests/egbb-play-data";
    return dir;
}

// A failed ASSERT returns from this function only, so the caller runs on; done stays false then,
// and the next call tries again.
void prepare_data() {
    static bool done = false;
    if (done) return;
    ASSERT_TRUE(fs::exists(generator)) << generator << " not built";
    ASSERT_TRUE(fs::exists(library)) << library << " not built";
    fs::create_directories(data_dir());
    // Test processes may run side by side: one generates while the others wait here, then find the
    // stamp fresh, since it is checked under the lock.
    const int lock = open((data_dir() + "/.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const fs::path stamp = data_dir() + "/.generated";
    const bool fresh =
        fs::exists(stamp) && fs::last_write_time(stamp) >= fs::last_write_time(generator);
    int status = 0;
    if (!fresh) {
        const std::string command = "\"" + generator + "\" --force -o \"" + data_dir() + "\" " +
                                    data_endings + " > \"" + data_dir() + "/generate.log\" 2>&1";
        status = std::system(command.c_str());
        // Written only on success, so a failed run is repeated; a generator rebuilt later than the
        // stamp also forces a new run.
        if (status == 0) std::ofstream(stamp) << "ok\n";
    }
    flock(lock, LOCK_UN);
    close(lock);
    ASSERT_EQ(status, 0) << "bitbase generation failed, see " << data_dir() << "/generate.log";
    done = true;
}

bool oracle_loaded() { return probe_function() != nullptr; }

// Needs oracle_loaded() to be true, as the pointer is called unchecked. Men other than kings go in
// as code and square pairs in board order, and unused pairs stay 0: with a lone pawn only the
// first pair is filled.
int oracle_value(const SearchState& s) {
    int kings[2] = {-1, -1};
    int men[6] = {0, 0, 0, 0, 0, 0};
    int count = 0;
    for (int sq = 0; sq < 128; ++sq) {
        if (!on_board(sq) || s.board[sq] == EMPTY) continue;
        const int code = s.board[sq];
        if (code == WK || code == BK) {
            kings[code == WK ? WHITE : BLACK] = sq64(sq);
        } else {
            if (count == 3) return NOT_FOUND;
            men[2 * count] = code;
            men[2 * count + 1] = sq64(sq);
            ++count;
        }
    }
    return probe_function()(s.side, kings[WHITE], kings[BLACK], men[0], men[1], men[2], men[3],
                            men[4], men[5]);
}

// Each ply to the mate costs 40 points and the sign is dropped: 9800 and -9800 both give 200 / 40
// = 5. Only mate values make sense here; a draw's 0 would give 250.
int mate_plies(int value) { return (10000 - std::abs(value)) / 40; }

std::unique_ptr<TempDir> bitbase_dir(const std::string& extra_ini) {
    auto dir = default_engine_dir("ht 16\nbook off\n" + extra_ini);
    dir->make_dir("egbb");
    return dir;
}

// The egbb directory must exist, as bitbase_dir leaves it, and a second call on the same directory
// throws because the link is already there.
void link_library(const TempDir& dir) {
    fs::create_symlink(library, dir.file("egbb/egbbdll.so"));
}

void link_all_data(const TempDir& dir) {
    for (const auto& entry : fs::directory_iterator(data_dir()))
        if (entry.path().extension() == ".egb")
            fs::create_symlink(entry.path(),
                               dir.file("egbb/" + entry.path().filename().string()));
}

// Draws whole placements until one has no shared square and set_fen accepts it, so men that can
// never form an accepted position loop forever.
std::string random_fen(const std::vector<int>& men, std::mt19937& rng) {
    for (;;) {
        char cells[64] = {};
        std::vector<int> codes = {WK, BK};
        codes.insert(codes.end(), men.begin(), men.end());
        bool placed = true;
        for (const int code : codes) {
            const bool pawn = code_kind[code] == PAWN;
            // Pawns get squares 8 to 55, which leaves out the first and last rank.
            const int sq = pawn ? 8 + int(rng() % 48) : int(rng() % 64);
            if (cells[sq]) placed = false;
            cells[sq] = piece_letters[code];
        }
        if (!placed) continue;
        const std::string fen =
            placement_fen(cells) + ((rng() & 1) ? " w - - 0 1" : " b - - 0 1");
        init_engine_tables();
        static const auto scratch = std::make_unique<SearchState>();
        if (set_fen(*scratch, fen.c_str())) return fen;
    }
}

}  // namespace egbb_oracle
