// tarnwel-egbb: builds Tarnwel's endgame bitbases and checks bitbase files.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "generate.hpp"
#include "movegen.hpp"

namespace fs = std::filesystem;
using namespace egbb;

namespace {

// Limits only the word "all"; a larger ending has to be named on the command line.
constexpr int max_generated_men = 4;  // "all" builds every ending up to this size
constexpr std::size_t bench_positions = 1 << 20;
// Together with bench_positions this makes 10 * 1048576 = 10485760 timed probes.
constexpr int bench_rounds = 10;

void usage() {
    std::printf(
        "usage: tarnwel-egbb [-o DIR] [-j THREADS] [--force | --update] ENDING... | all\n"
        "       tarnwel-egbb --verify DIR    check every file in DIR\n"
        "       tarnwel-egbb --bench DIR     time probes of the files in DIR\n"
        "Builds the named endings (e.g. KRK KQKR) and the endings they lead to,\n"
        "writing <ENDING>.egb into DIR (default \".\"). Valid files already in DIR\n"
        "are reused for the endings not named, unless --force is given; with\n"
        "--update they are reused for the named endings too.\n");
}

// The steady clock never runs backwards, so adjusting the system time cannot distort a duration.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Re-derives which positions are legal and checks every code is well formed.
bool check_contents(const Table& t, std::string* why) {
    const Material& m = t.ix.material;
    for (int s = 0; s < 2; ++s)
        for (std::uint64_t i = 0; i < t.ix.size; ++i) {
            std::uint8_t sq[max_men];
            std::uint8_t c = table_code(t, s, i);
            // The order matters: sq is complete only once decoding succeeds. The round trip
            // through encode_index drops mirror twins that decode but are not the representative,
            // and the last test rejects positions where the side that just moved is still in
            // check.
            bool legal = decode_index(t.ix, i, sq) && encode_index(t.ix, sq) == i && !in_check(m, sq, s ^ 1);
            // True exactly on disagreement: a legal position marked illegal, or an illegal one
            // carrying any other code.
            if (legal == (c == code_illegal)) {
                *why = "legality marks disagree with the position";
                return false;
            }
            // Draws are exempt from the ply limit. Wins and losses are checked for range only, not
            // recomputed from the moves.
            if (legal && code_plies(c) > max_plies && c != code_draw) {
                *why = "bad value code";
                return false;
            }
        }
    return true;
}

// Reports on each .egb file in sorted order and returns 0 only if there was at least one and none
// was bad, so an empty directory counts as a failure.
int verify(const std::string& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".egb") files.push_back(e.path());
    // A directory that cannot be opened yields an empty range and sets ec, so the loop above
    // simply does nothing and the error is caught here.
    if (ec) {
        std::printf("tarnwel-egbb: cannot read %s\n", dir.c_str());
        return 1;
    }
    std::sort(files.begin(), files.end());
    int bad = 0;
    for (const fs::path& f : files) {
        // An empty error is what counts as "ok" below, so each failing step has to leave a message
        // in it.
        std::string name = f.stem().string(), error;
        auto m = parse_material(name);
        std::shared_ptr<const Table> t;
        // The stem must be the canonical spelling, not merely one that parses, since tables are
        // looked up under canonical names. The null test comes first to guard the dereference.
        if (!m || material_name(canonical(*m)) != name)
            error = "not an ending name";
        else if ((t = read_table(f.string(), *m, &error)))
            check_contents(*t, &error);
        std::printf("%-10s %s\n", name.c_str(), error.empty() ? "ok" : error.c_str());
        bad += !error.empty();
    }
    std::printf("%zu files, %d bad\n", files.size(), bad);
    return bad || files.empty() ? 1 : 0;
}

// Loads every three- to five-man file in `dir` and times lookups of random
// legal positions: the work of one probe_egbb_5men call.
int bench(const std::string& dir) {
    TableSet set;
    std::vector<Material> held;
    for (int men = 3; men <= max_men; ++men)
        for (const Material& m : all_materials(men)) {
            std::string error;
            // Endings whose file is absent or unreadable are skipped without a message; the
            // benchmark uses whatever loads.
            if (auto t = read_table((fs::path(dir) / table_file_name(m)).string(), m, &error)) {
                add_table(set, t);
                held.push_back(m);
            }
        }
    if (held.empty()) {
        std::printf("tarnwel-egbb: no bitbase files in %s\n", dir.c_str());
        return 1;
    }
    // The fixed seed gives the same positions, and so a comparable checksum, on each run over the
    // same set of files.
    std::mt19937 rng(1);
    std::vector<LoosePosition> positions;
    while (positions.size() < bench_positions) {
        // Each loaded ending is equally likely whatever its size, so small tables are probed as
        // often as large ones.
        const Material& m = held[rng() % held.size()];
        LoosePosition p;
        p.count = m.count;
        p.stm = static_cast<int>(rng() & 1);
        for (int i = 0; i < m.count; ++i) {
            p.color[i] = m.color[i];
            p.type[i] = m.type[i];
            // Pawns get 8 + 0..47, that is squares 8..55 on ranks 2 to 7. Nothing here stops men
            // from sharing a square; the lookup below filters that out.
            p.sq[i] = static_cast<std::uint8_t>(m.type[i] == pawn ? 8 + rng() % 48 : rng() % 64);
        }
        int c = lookup_code(set, p);
        // Draw again until the position has a real value. This also means the timed loop never
        // narrows a negative result to a byte.
        if (c >= 0 && c != code_illegal) positions.push_back(p);
    }
    // Printing the sum keeps the lookups observable, so the optimizer cannot drop them.
    long long sum = 0;
    // CPU time of this thread: wall time says little on a busy machine.
    auto cpu_seconds = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
    };
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_seconds();
    for (int round = 0; round < bench_rounds; ++round)
        for (const LoosePosition& p : positions) sum += code_to_score(static_cast<std::uint8_t>(lookup_code(set, p)));
    double cpu = cpu_seconds() - c0, wall = seconds_since(t0);
    double probes = static_cast<double>(positions.size()) * bench_rounds;
    // Seconds become nanoseconds per probe: 1 s of CPU time over 10485760 probes prints as 95.4
    // ns.
    std::printf("%zu endings, %.0f probes of random legal positions: %.1f ns CPU per probe (%.1f ns wall), "
                "checksum %lld\n",
                held.size(), probes, 1e9 * cpu / probes, 1e9 * wall / probes, sum);
    return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when a table cannot be written or a check or benchmark fails, and
// 2 for unusable arguments.
int main(int argc, char** argv) {
    std::string out_dir = ".";
    // May be 0 when the count is unknown. That case, and a -j value atoi cannot read, is raised to
    // 1 after parsing.
    int threads = static_cast<int>(std::thread::hardware_concurrency());
    bool force = false;
    bool update = false;  // keep valid files even for named endings
    std::vector<Material> wanted;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "-o" || a == "-j") && i + 1 < argc) {
            if (a == "-o")
                out_dir = argv[++i];
            else
                threads = std::atoi(argv[++i]);
        } else if (a == "--verify" && i + 1 < argc) {
            // Runs at once and ends the program, so later arguments are never looked at; --bench
            // does the same.
            return verify(argv[++i]);
        } else if (a == "--bench" && i + 1 < argc) {
            return bench(argv[++i]);
        } else if (a == "--force") {
            force = true;
        } else if (a == "--update") {
            update = true;
        } else if (a == "all") {
            for (int men = 3; men <= max_generated_men; ++men)
                for (const Material& m : all_materials(men)) wanted.push_back(m);
        } else if (auto m = parse_material(a); m && m->count >= 3) {
            // Stored in canonical form, as generate_table expects. Bare kings are refused by the
            // count test above.
            wanted.push_back(canonical(*m));
        } else {
            usage();
            return 2;
        }
    }
    if (wanted.empty()) {
        usage();
        return 2;
    }
    if (threads < 1) threads = 1;
    std::error_code ec;
    fs::create_directories(out_dir, ec);

    auto named = [&](const Material& m) {
        for (const Material& w : wanted)
            if (material_key(w) == material_key(m)) return true;
        return false;
    };
    TableSet set;
    auto t_all = std::chrono::steady_clock::now();
    std::uint64_t bytes = 0;
    int built = 0;
    // Generation needs every ending reachable by a capture or promotion in the set already, so
    // smaller results must come first and each one, reused or built, is added before the next
    // starts.
    for (const Material& m : dependency_order(wanted)) {
        std::string path = (fs::path(out_dir) / table_file_name(m)).string(), error;
        // By default only the unnamed dependencies may be reused, --update extends that to named
        // endings, and --force wins over both. A file that fails to read falls through and is
        // rebuilt.
        if (!force && (update || !named(m))) {
            if (auto t = read_table(path, m, &error)) {
                add_table(set, t);
                std::printf("%-8s reused %s\n", material_name(m).c_str(), path.c_str());
                continue;
            }
        }
        auto t0 = std::chrono::steady_clock::now();
        GenStats st;
        auto t = generate_table(m, set, threads, &st);
        // A failed write ends the run, but tables written earlier stay on disk and can be reused
        // by a later run with --update.
        if (!write_table(path, *t, &error)) {
            std::printf("tarnwel-egbb: %s\n", error.c_str());
            return 1;
        }
        std::uint64_t size = fs::file_size(path, ec);
        bytes += size;
        ++built;
        // Percentages are shares of the legal positions, not of the pos/side figure, which also
        // counts broken numbers. The max with 1 avoids dividing by zero.
        std::printf("%-8s %9llu pos/side  wtm %5.1f%% win %5.1f%% loss  btm %5.1f%% win %5.1f%% loss  "
                    "longest win %3d/%3d plies  %6.1f MB  %6.2f s\n",
                    material_name(m).c_str(), static_cast<unsigned long long>(t->ix.size),
                    100.0 * static_cast<double>(st.wins[0]) / static_cast<double>(std::max<std::uint64_t>(1, st.legal[0])),
                    100.0 * static_cast<double>(st.losses[0]) / static_cast<double>(std::max<std::uint64_t>(1, st.legal[0])),
                    100.0 * static_cast<double>(st.wins[1]) / static_cast<double>(std::max<std::uint64_t>(1, st.legal[1])),
                    100.0 * static_cast<double>(st.losses[1]) / static_cast<double>(std::max<std::uint64_t>(1, st.legal[1])),
                    st.longest_win[0], st.longest_win[1], static_cast<double>(size) / 1e6, seconds_since(t0));
        // Without the flush, progress would sit in the buffer when output goes to a pipe or file.
        std::fflush(stdout);
        add_table(set, t);
    }
    // Reused tables count towards neither the number built nor the megabytes.
    std::printf("built %d endings, %.1f MB, %.1f s, %d threads\n", built, static_cast<double>(bytes) / 1e6,
                seconds_since(t_all), threads);
    return 0;
}
