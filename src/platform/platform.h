// The few operating-system services the engine needs: input lines and a pending-input test on
// standard input, a millisecond clock, sleeps, threads, spin locks and run-time library loading.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Process set-up: SIGINT ignored, standard output unbuffered.
void platform_init();

// Standard input is read through our own buffer on fd 0, so that the pending-input test sees
// everything not yet consumed. input_read_line hands out whole lines only: the line with its
// newline (none on a last line without one) when it fits in size - 1 characters; a longer line
// is consumed and dropped whole (TOO_LONG, buf empty), so no part of it is ever taken for a
// line of its own. size may be at most INPUT_LINE_LIMIT.
enum class LineRead { LINE, TOO_LONG, END };
constexpr int INPUT_LINE_LIMIT = 1 << 16;
LineRead input_read_line(char* buf, int size);
// Non-blocking: a line (or end of input) may be read without waiting for the user.
bool input_pending();
bool input_is_console();

// Milliseconds of a monotonic clock (counted from process start) and calendar seconds.
int64_t now_ms();
int64_t calendar_seconds();
void sleep_ms(int ms);

// Memory of the large shared tables, probed at random: aligned to a huge page and, where the
// system offers transparent huge pages, advised to use them, so that a probe seldom misses the
// address-translation cache as well as the data cache. nullptr when the memory cannot be had;
// release with platform_free_table.
void* platform_alloc_table(std::size_t bytes);
void platform_free_table(void* memory);

// Starts a detached thread running fn(arg). Returns false when the thread could not start.
bool platform_start_thread(void (*fn)(void*), void* arg);

// Gives the processor to another thread that is ready to run, if any.
void yield_processor();

// Test-and-test-and-set spin lock on an atomic int (0 free, 1 taken). A waiter that has spun
// a while yields on each turn: on a busy machine the holder may have lost its processor,
// and spinning on would only keep it waiting longer.
constexpr int LOCK_SPINS_BEFORE_YIELD = 1000;
inline void spin_lock(std::atomic<int>& lock) {
    while (lock.exchange(1, std::memory_order_acquire) != 0) {
        for (int turns = 0; lock.load(std::memory_order_relaxed) != 0;
             turns += turns < LOCK_SPINS_BEFORE_YIELD) {
            if (turns == LOCK_SPINS_BEFORE_YIELD) yield_processor();
        }
    }
}
inline void spin_unlock(std::atomic<int>& lock) { lock.store(0, std::memory_order_release); }

// Statistics counters that the search threads bump at every node (table probes and hits).
// Each thread counts in a cache line of its own, its lane: one shared line would travel
// between the cores at every node and slow both threads down. The value is the sum of the
// lanes. A lane is only ever written by its thread (a relaxed load and store, free of locked
// instructions); a reader may see a sum a few counts old.
constexpr int COUNTER_LANES = 8;   // at least the most search threads
constexpr int CACHE_LINE_BYTES = 64;
// The lane of the calling thread: 0 unless the thread chose another.
inline thread_local int counter_lane = 0;
inline void set_counter_lane(int lane) { counter_lane = lane % COUNTER_LANES; }

class StatCounter {
public:
    void increment() {
        std::atomic<uint32_t>& v = lanes_[counter_lane].value;
        v.store(v.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // The sum wraps around as a single 32-bit counter would.
    uint32_t load() const {
        uint32_t sum = 0;
        for (const Lane& lane : lanes_) sum += lane.value.load(std::memory_order_relaxed);
        return sum;
    }
    // Sets the sum (lane 0 takes it all); for resets between thinks, when no search runs.
    void store(uint32_t value) {
        for (Lane& lane : lanes_) lane.value.store(0, std::memory_order_relaxed);
        lanes_[0].value.store(value, std::memory_order_relaxed);
    }

private:
    struct alignas(CACHE_LINE_BYTES) Lane {
        std::atomic<uint32_t> value{0};
    };
    Lane lanes_[COUNTER_LANES];
};

// Files and folders. path_is_file: a regular file can be opened for reading there.
// executable_folder: the folder of the running program (no trailing "/"); false when unknown.
// change_folder and current_folder: the working directory. Paths hold at most size - 1 chars.
bool path_is_file(const char* path);
bool executable_folder(char* out, int size);
bool change_folder(const char* path);
bool current_folder(char* out, int size);

// Run-time loading of a shared library and lookup of an entry point; nullptr on failure. A
// file that is no shared object of this machine's kind, or shorter than its own headers say,
// is refused before the system loader sees it (a truncated copy would crash the process).
bool library_file_ok(const char* path);
void* library_open(const char* path);
void* library_symbol(void* library, const char* name);
