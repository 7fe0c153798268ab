// Linux implementation of the platform layer.
#include "platform/platform.h"

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

// Bytes read from fd 0 and not yet handed out as lines: room for the longest line taken
// whole and the start of the next.
constexpr int INPUT_BUFFER_SIZE = 2 * INPUT_LINE_LIMIT;
char input_buffer[INPUT_BUFFER_SIZE];
int input_start = 0;
int input_end = 0;
bool input_eof = false;

// Reads more bytes from fd 0 into the buffer, blocking. False at end of input or on error.
bool fill_input() {
    if (input_start > 0) {
        std::memmove(input_buffer, input_buffer + input_start, size_t(input_end - input_start));
        input_end -= input_start;
        input_start = 0;
    }
    if (input_end >= INPUT_BUFFER_SIZE) return true;
    for (;;) {
        const ssize_t n = read(0, input_buffer + input_end, size_t(INPUT_BUFFER_SIZE - input_end));
        if (n > 0) {
            input_end += int(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        input_eof = true;
        return false;
    }
}

// Drops the rest of an over-long line, through its newline or to the end of input.
void skip_line() {
    for (;;) {
        const char* begin = input_buffer + input_start;
        const void* nl = std::memchr(begin, '\n', size_t(input_end - input_start));
        if (nl) {
            input_start += int(static_cast<const char*>(nl) - begin) + 1;
            return;
        }
        input_start = input_end = 0;
        if (input_eof || !fill_input()) return;
    }
}

const auto clock_origin = std::chrono::steady_clock::now();

}  // namespace

void platform_init() {
    std::signal(SIGINT, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
}

LineRead input_read_line(char* buf, int size) {
    if (size > INPUT_LINE_LIMIT) size = INPUT_LINE_LIMIT;
    if (size < 2) return LineRead::END;
    const int limit = size - 1;
    for (;;) {
        const int available = input_end - input_start;
        const char* begin = input_buffer + input_start;
        const int scan = available < limit ? available : limit;
        const void* nl = std::memchr(begin, '\n', size_t(scan));
        int take = -1;
        if (nl) {
            take = int(static_cast<const char*>(nl) - begin) + 1;
        } else if (available >= limit) {
            // No newline within the limit: the line is too long to be taken whole.
            skip_line();
            buf[0] = '\0';
            return LineRead::TOO_LONG;
        } else if (input_eof || !fill_input()) {
            if (input_end - input_start == 0) return LineRead::END;
            take = input_end - input_start;
        }
        if (take >= 0) {
            std::memcpy(buf, input_buffer + input_start, size_t(take));
            buf[take] = '\0';
            input_start += take;
            return LineRead::LINE;
        }
    }
}

bool input_pending() {
    if (input_end > input_start || input_eof) return true;
    pollfd p{0, POLLIN, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0) return errno != EINTR;
    return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool input_is_console() { return isatty(0) != 0; }

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now() - clock_origin)
        .count();
}

int64_t calendar_seconds() { return int64_t(std::time(nullptr)); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void yield_processor() { std::this_thread::yield(); }

void* platform_alloc_table(std::size_t bytes) {
    constexpr std::size_t HUGE_PAGE = std::size_t(2) << 20;
    constexpr std::size_t LINE = 64;
    // Tables of a huge page or more start on one; smaller ones on a cache line.
    const std::size_t align = bytes >= HUGE_PAGE ? HUGE_PAGE : LINE;
    const std::size_t size = (bytes + align - 1) / align * align;
    if (size < bytes) return nullptr;
    void* memory = std::aligned_alloc(align, size);
#ifdef MADV_HUGEPAGE
    // Only advice: the table works the same in small pages.
    if (memory && align == HUGE_PAGE) madvise(memory, size, MADV_HUGEPAGE);
#endif
    return memory;
}

void platform_free_table(void* memory) { std::free(memory); }

bool platform_start_thread(void (*fn)(void*), void* arg) {
    try {
        std::thread(fn, arg).detach();
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// Whether [offset, offset + length) lies inside a file of `size` bytes (without overflow).
bool within(uint64_t offset, uint64_t length, uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace

bool library_file_ok(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    struct stat st;
    ElfW(Ehdr) h;
    bool ok = fstat(fileno(f), &st) == 0 && std::fread(&h, sizeof h, 1, f) == 1;
    const uint64_t size = ok ? uint64_t(st.st_size) : 0;
    // The header: an ELF shared object of the class and byte order of this build.
    ok = ok && std::memcmp(h.e_ident, ELFMAG, SELFMAG) == 0 &&
         h.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
         h.e_ident[EI_DATA] == (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB) &&
         h.e_type == ET_DYN && h.e_phentsize == sizeof(ElfW(Phdr)) && h.e_phnum > 0;
    // The tables the headers point at, and every loaded segment, within the file: the loader
    // maps segments straight from the file, and a page past its end faults when touched.
    ok = ok && within(h.e_phoff, uint64_t(h.e_phnum) * sizeof(ElfW(Phdr)), size);
    ok = ok && (h.e_shoff == 0 || within(h.e_shoff, uint64_t(h.e_shnum) * h.e_shentsize, size));
    for (int i = 0; ok && i < h.e_phnum; ++i) {
        ElfW(Phdr) p;
        ok = std::fseek(f, long(h.e_phoff + uint64_t(i) * sizeof p), SEEK_SET) == 0 &&
             std::fread(&p, sizeof p, 1, f) == 1 &&
             (p.p_type != PT_LOAD || within(p.p_offset, p.p_filesz, size));
    }
    std::fclose(f);
    return ok;
}

void* library_open(const char* path) {
    if (!library_file_ok(path)) return nullptr;
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

#if defined(__SANITIZE_ADDRESS__)
// glibc keeps the text of a failed dlopen in a per-thread buffer that it never frees when the
// loader thread ends; that is the C library's, not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dlerror_run\n"; }
// Quiet about it too: the statistics would go into the output a front end reads.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

void* library_symbol(void* library, const char* name) {
    return library ? dlsym(library, name) : nullptr;
}

bool path_is_file(const char* path) {
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, R_OK) == 0;
}

bool executable_folder(char* out, int size) {
    if (size < 2) return false;
    const ssize_t n = readlink("/proc/self/exe", out, size_t(size - 1));
    if (n <= 0 || n >= size - 1) return false;
    out[n] = '\0';
    char* slash = std::strrchr(out, '/');
    if (!slash) return false;
    if (slash == out) ++slash;   // the program sits in "/"
    *slash = '\0';
    return true;
}

bool change_folder(const char* path) { return chdir(path) == 0; }

bool current_folder(char* out, int size) { return size > 0 && getcwd(out, size_t(size)) != nullptr; }
