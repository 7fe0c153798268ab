// Output and log (see output.h). The log file is opened once at start-up; "log off" only
// stops the writing.
#include "util/output.h"

#include <cstdarg>
#include <cstdio>

#include "platform/platform.h"

int log_enabled = 1;
FILE* log_file = nullptr;
std::atomic<int> print_lock{0};

namespace {

constexpr int LOG_FILES = 1000;

void write_formatted(FILE* stream, const char* format, va_list args) {
    std::vfprintf(stream, format, args);
    std::fflush(stream);
}

}  // namespace

void prepare_io() {
    platform_init();
    // Take the first free number; when all are used, the last one is written again.
    char name[32];
    for (int n = 0; n < LOG_FILES; ++n) {
        std::snprintf(name, sizeof name, "./log/log%03d.txt", n);
        FILE* existing = std::fopen(name, "r");
        if (!existing) break;
        std::fclose(existing);
    }
    log_file = std::fopen(name, "w");
    if (!log_file) log_enabled = 0;
}

void print_out(const char* format, ...) {
    spin_lock(print_lock);
    va_list args;
    va_start(args, format);
    write_formatted(stdout, format, args);
    va_end(args);
    if (log_enabled && log_file) {
        va_start(args, format);
        write_formatted(log_file, format, args);
        va_end(args);
    }
    spin_unlock(print_lock);
}

void print_log(const char* format, ...) {
    if (!log_enabled || !log_file) return;
    spin_lock(print_lock);
    va_list args;
    va_start(args, format);
    write_formatted(log_file, format, args);
    va_end(args);
    spin_unlock(print_lock);
}
