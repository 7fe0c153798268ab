// A stand-in for the outside bitbase probing library, built by the tests. It answers what the
// test tells it to and remembers how it was called, so the engine's side of the interface can
// be checked without real bitbases.
//
// load_egbb_5men(dir, cache, type): remembers its arguments and writes them to
// "<dir>/load_call.txt" as "path|cache|type"; when "<dir>/load_delay_ms" exists it first sleeps
// that many milliseconds (a slow load, for the handshake tests).
// probe_egbb_5men(...): remembers its nine arguments and returns the answer set with
// egbb_test_set_answer (0 until set).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::atomic<int> answer{0};
std::atomic<int> probe_calls{0};
int last_probe[9];
std::string last_load_path;
int last_load_cache = -1;
int last_load_type = -1;
std::atomic<int> load_calls{0};

std::string in_dir(const char* dir, const char* name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '/') path += '/';
    return path + name;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void load_egbb_5men(char* dir, int cache, int type) {
    if (FILE* f = std::fopen(in_dir(dir, "load_delay_ms").c_str(), "r")) {
        int ms = 0;
        if (std::fscanf(f, "%d", &ms) != 1) ms = 0;
        std::fclose(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    last_load_path = dir;
    last_load_cache = cache;
    last_load_type = type;
    load_calls.fetch_add(1);
    if (FILE* f = std::fopen(in_dir(dir, "load_call.txt").c_str(), "w")) {
        std::fprintf(f, "%s|%d|%d\n", dir, cache, type);
        std::fclose(f);
    }
}

__attribute__((visibility("default"))) int probe_egbb_5men(int side, int wk, int bk, int p1,
                                                           int s1, int p2, int s2, int p3,
                                                           int s3) {
    const int args[9] = {side, wk, bk, p1, s1, p2, s2, p3, s3};
    for (int i = 0; i < 9; ++i) last_probe[i] = args[i];
    probe_calls.fetch_add(1);
    return answer.load();
}

// Test controls, looked up by the tests through the same library handle as the engine's.
__attribute__((visibility("default"))) void egbb_test_set_answer(int value) {
    answer.store(value);
}
__attribute__((visibility("default"))) int egbb_test_probe_calls() { return probe_calls.load(); }
__attribute__((visibility("default"))) void egbb_test_last_probe(int out[9]) {
    for (int i = 0; i < 9; ++i) out[i] = last_probe[i];
}
__attribute__((visibility("default"))) int egbb_test_load_calls() { return load_calls.load(); }
__attribute__((visibility("default"))) void egbb_test_last_load(char* path, int size, int* cache,
                                                                int* type) {
    std::snprintf(path, size_t(size), "%s", last_load_path.c_str());
    *cache = last_load_cache;
    *type = last_load_type;
}

}  // extern "C"
