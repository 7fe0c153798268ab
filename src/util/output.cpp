// Output and log (see output.h). The log file is opened once at start-up; "log off" only
// stops the writing.
#include "util/output.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

NoteStyle note_style = NoteStyle::Plain;
int log_enabled = 1;
FILE* log_file = nullptr;
std::atomic<int> print_lock{0};

namespace {

constexpr int LOG_FILES = 1000;
constexpr int NOTE_SIZE = 1024;   // a longer note is cut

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

void print_note(const char* format, ...) {
    if (note_style == NoteStyle::Silent) return;
    char text[NOTE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (note_style == NoteStyle::Plain) {
        print_out("%s", text);
        return;
    }
    // One info line per line of text; empty lines are left out.
    const char* line = text;
    while (*line) {
        const char* end = std::strchr(line, '\n');
        const int length = end ? int(end - line) : int(std::strlen(line));
        if (length > 0) print_out("info string %.*s\n", length, line);
        line += length + (end ? 1 : 0);
    }
}
