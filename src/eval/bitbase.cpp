// Endgame bitbases through an outside probing library loaded at run time: finding and loading
// it (once, in a thread of its own), one probe of a position, and the search probe with its
// conditions and its conversion of the library's answer into a search score.
//
// Publication: the loader writes egbb_probe before egbb_loaded and sets bitbases_ready last,
// both with release stores; readers load the flags with acquire before they use what the
// loader wrote. The library itself is called from several search threads without a lock.
#include <climits>
#include <cstdint>
#include <cstring>

#include "eval/eval.h"
#include "platform/platform.h"
#include "util/output.h"

char egbb_path[EGBB_PATH_SIZE] = "./egbb/";
int egbb_cache_size = 4;
int egbb_load_type = 1;
std::atomic<int> egbb_loaded{0};
std::atomic<int> bitbases_ready{0};
int probe_depth = 0;

namespace {

constexpr const char* LIBRARY_FILE = "egbbdll.so";
constexpr const char* LOAD_ENTRY = "load_egbb_5men";
constexpr const char* PROBE_ENTRY = "probe_egbb_5men";
constexpr int LIBRARY_NAME_SIZE = EGBB_PATH_SIZE + 16;   // any accepted path, a separator, file
constexpr int MAX_PROBE_PIECES = 3;                      // men besides the kings
constexpr int FIVE_MEN = 5;
constexpr int LOAD_ALL_FIVE_MEN = 3;                     // egbb_load_type

using LoadFunction = void (*)(char* path, int cache_bytes, int load_type);
using ProbeFunction = int (*)(int side, int white_king, int black_king, int piece1, int square1,
                              int piece2, int square2, int piece3, int square3);

// Written by the loader before egbb_loaded is released; read only after egbb_loaded is seen.
// Atomic only so that a second load in a test process cannot race with a reader.
std::atomic<ProbeFunction> egbb_probe{nullptr};

// The men the library is told about, in the order it expects them.
constexpr int probe_order[] = {WP, WN, WB, WR, WQ, BP, BN, BB, BR, BQ};

// The settings the loader works with, taken on the thread that started it: the command loop
// may change the globals while the library loads.
struct LoaderJob {
    char path[EGBB_PATH_SIZE];
    int cache_bytes;
    int load_type;
    int64_t start_ms;
};
LoaderJob thread_job;

// Megabytes to bytes, held in the int the library takes.
int megabytes_to_bytes(int megabytes) {
    const long long bytes = static_cast<long long>(megabytes) << 20;
    if (bytes > INT_MAX) return INT_MAX;
    if (bytes < 0) return 0;
    return int(bytes);
}

void take_settings(LoaderJob& job) {
    job.start_ms = now_ms();
    egbb_cache_size = megabytes_to_bytes(egbb_cache_size);
    std::memcpy(job.path, egbb_path, sizeof job.path);
    job.path[sizeof job.path - 1] = '\0';
    job.cache_bytes = egbb_cache_size;
    job.load_type = egbb_load_type;
}

// Loads and publishes; returns whether the library is usable.
bool open_library(LoaderJob& job) {
    char library_name[LIBRARY_NAME_SIZE];
    if (!egbb_library_name(job.path, library_name, sizeof library_name)) return false;
    void* library = library_open(library_name);
    if (!library) return false;
    auto load = reinterpret_cast<LoadFunction>(library_symbol(library, LOAD_ENTRY));
    auto probe = reinterpret_cast<ProbeFunction>(library_symbol(library, PROBE_ENTRY));
    if (!load || !probe) return false;   // never unloaded: the library stays mapped, unused
    egbb_probe.store(probe, std::memory_order_relaxed);
    load(job.path, job.cache_bytes, job.load_type);
    egbb_loaded.store(1, std::memory_order_release);
    return true;
}

void run_loader(LoaderJob& job) {
    if (!open_library(job)) print_note("EgbbProbe not Loaded!\n");
    print_note("loading_time = %ds\n", int((now_ms() - job.start_ms) / 1000));
    bitbases_ready.store(1, std::memory_order_release);
}

void loader_thread(void*) { run_loader(thread_job); }

}  // namespace

bool set_egbb_path(const char* path) {
    if (std::strlen(path) >= sizeof egbb_path) return false;
    std::strcpy(egbb_path, path);
    return true;
}

bool egbb_library_name(const char* path, char* out, int size) {
    const size_t len = std::strlen(path);
    const char* separator = "";
    if (len > 0 && path[len - 1] != '/' && path[len - 1] != '\\')
        separator = std::strchr(path, '\\') ? "\\" : "/";
    const size_t need = len + std::strlen(separator) + std::strlen(LIBRARY_FILE) + 1;
    if (size <= 0 || need > size_t(size)) {
        if (size > 0) out[0] = '\0';
        return false;
    }
    std::strcpy(out, path);
    std::strcat(out, separator);
    std::strcat(out, LIBRARY_FILE);
    return true;
}

void load_bitbases() {
    LoaderJob job;
    take_settings(job);
    run_loader(job);
}

void start_bitbase_loader() {
    take_settings(thread_job);
    // Without a thread the handshake would wait for ever: load here instead.
    if (!platform_start_thread(loader_thread, nullptr)) run_loader(thread_job);
}

bool probe_position(const SearchState& s, int& score) {
    score = EGBB_NOT_FOUND;
    if (!egbb_loaded.load(std::memory_order_acquire)) return false;
    const ProbeFunction probe = egbb_probe.load(std::memory_order_relaxed);
    if (!probe) return false;

    // 1. The men besides the kings, as (piece code, square 0..63) pairs.
    int pieces[MAX_PROBE_PIECES] = {0, 0, 0};
    int squares[MAX_PROBE_PIECES] = {0, 0, 0};
    int count = 0;
    for (int code : probe_order) {
        for (const PieceNode* p = s.piece_list[code]; p; p = p->next) {
            // More than five men are in no bitbase the library can hold.
            if (count == MAX_PROBE_PIECES) return false;
            pieces[count] = code;
            squares[count] = sq64(p->square);
            ++count;
        }
    }

    // 2. Ask the library.
    score = probe(s.side, sq64(king_square(s, WHITE)), sq64(king_square(s, BLACK)),
                  pieces[0], squares[0], pieces[1], squares[1], pieces[2], squares[2]);
    return score != EGBB_NOT_FOUND;
}

bool probe_bitbases(SearchState& s) {
    // 1. Only with a library and few enough men.
    if (!egbb_loaded.load(std::memory_order_acquire) || s.men_total > FIVE_MEN) return false;

    // 2. Free probing up to probe_depth; below it only after a move that changed the material
    //    or the pawns; beyond it as far as the loaded bitbases reach.
    const int ply = s.search_ply;
    if (ply < probe_depth) {
        const Move m = ply > 0 ? s.frames[ply - 1].current_move : MOVE_NONE;
        const bool changes_material = move_captured(m) != EMPTY || move_promotion(m) != EMPTY ||
                                      code_kind[move_piece(m)] == PAWN;
        if (!changes_material) return false;
    } else if (ply > probe_depth) {
        if (egbb_load_type <= 0) return false;
        if (s.men_total == FIVE_MEN && egbb_load_type != LOAD_ALL_FIVE_MEN) return false;
    }

    // 3. Probe.
    int result = 0;
    if (!probe_position(s, result)) return false;

    // 4. A nearer win scores higher, like a mate.
    ++s.egbb_probes;
    int score = 0;
    if (result > 0) score = result - MATE_STEP * ply - MATE_STEP;
    else if (result < 0) score = result + MATE_STEP * ply + MATE_STEP;

    // 5. The node's score.
    s.frame->best_score = score;
    return true;
}
