// egbbdll.so: the engine's entry points for probing Tarnwel's bitbases.
//
// Probed positions are taken to have no en-passant right: the engine does
// not pass one, and with the right present the stored value can be wrong
// (the generator itself does handle en passant after double steps).
// The cache size is not used: all loaded tables stay in memory, so a probe
// is an index computation and one byte read, with no file access and no
// lock. A new load publishes a fresh table set; earlier sets are kept alive,
// so probes racing with a reload still read valid memory.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "table.hpp"

#define EGBB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace egbb;

constexpr int load_none = 0;
constexpr int load_five_men = 3;

std::atomic<const TableSet*> current_set{nullptr};
std::mutex load_lock;
// Every set ever published. Never freed, not even at exit, where search
// threads may still be probing while static destructors run.
auto* const all_sets = new std::vector<std::unique_ptr<TableSet>>;

// Engine piece codes: White Q R B N P = 2..6, Black = 8..12.
bool decode_piece(int code, std::uint8_t* color, std::uint8_t* type) {
    if (code >= 2 && code <= 6) {
        *color = white;
        *type = static_cast<std::uint8_t>(code - 1);
        return true;
    }
    if (code >= 8 && code <= 12) {
        *color = black;
        *type = static_cast<std::uint8_t>(code - 7);
        return true;
    }
    return false;
}

}  // namespace

EGBB_EXPORT void load_egbb_5men(char* path, int cache_size_bytes, int load_type) {
    (void)cache_size_bytes;
    std::lock_guard<std::mutex> guard(load_lock);
    std::string dir = path && *path ? path : ".";
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();

    auto set = std::make_unique<TableSet>();
    int loaded = 0, rejected = 0;
    std::uint64_t bytes = 0;
    std::error_code ec;
    if (load_type != load_none && !std::filesystem::is_directory(dir, ec)) {
        std::printf("egbb: %s: no such directory, nothing loaded\n", dir.c_str());
        std::fflush(stdout);
    } else if (load_type != load_none) {
        std::string missing;  // one line for all of them: a partial set is normal
        for (int men = 3; men <= (load_type == load_five_men ? 5 : 4); ++men)
            for (const Material& m : all_materials(men)) {
                std::string file = table_file_name(m), error;
                auto t = read_table(dir + "/" + file, m, &error);
                if (t) {
                    bytes += t->data.size();
                    add_table(*set, std::move(t));
                    ++loaded;
                } else if (error == "missing") {
                    if (men <= 4) missing += (missing.empty() ? "" : " ") + file;
                } else {
                    std::printf("egbb: %s: %s, ignored\n", file.c_str(), error.c_str());
                    ++rejected;
                }
            }
        if (!missing.empty()) std::printf("egbb: %s: missing, ignored\n", missing.c_str());
        std::printf("egbb: %d endings loaded (%.1f MB) from %s, %d damaged\n", loaded,
                    static_cast<double>(bytes) / 1e6, dir.c_str(), rejected);
        std::fflush(stdout);
    }
    current_set.store(set.get(), std::memory_order_release);
    all_sets->push_back(std::move(set));
}

EGBB_EXPORT int probe_egbb_5men(int side, int white_king_sq, int black_king_sq, int piece1, int sq1, int piece2,
                                int sq2, int piece3, int sq3) {
    const TableSet* set = current_set.load(std::memory_order_acquire);
    if (!set || (side != 0 && side != 1)) return probe_not_found;
    LoosePosition p;
    p.stm = side;
    const int pieces[5] = {0, 0, piece1, piece2, piece3};
    const int squares[5] = {white_king_sq, black_king_sq, sq1, sq2, sq3};
    for (int i = 0; i < 5; ++i) {
        std::uint8_t color = static_cast<std::uint8_t>(i), type = king;
        if (i >= 2) {
            if (pieces[i] == 0) continue;
            if (!decode_piece(pieces[i], &color, &type)) return probe_not_found;
        }
        if (squares[i] < 0 || squares[i] > 63) return probe_not_found;
        p.color[p.count] = color;
        p.type[p.count] = type;
        p.sq[p.count] = static_cast<std::uint8_t>(squares[i]);
        ++p.count;
    }
    int code = lookup_code(*set, p);
    return code < 0 ? probe_not_found : code_to_score(static_cast<std::uint8_t>(code));
}
