// Output and log: every text of the engine goes through print_out or print_log under one spin
// lock, so that lines of several threads never interleave; each run writes a new numbered log.
#pragma once

#include <atomic>
#include <cstdio>

// print_out writes to standard output (and copies to the log when logging is on), print_log to
// the log only.
void print_out(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Commentary: lines for a person reading along (budgets, statistics, book tables, thread and
// table messages) that no protocol defines. Plain, they are written like print_out; under UCI
// each line becomes "info string <line>", which a UCI front end shows or ignores; the bench
// silences them. Whole lines only.
enum class NoteStyle { Plain, UciInfo, Silent };
extern NoteStyle note_style;
void print_note(const char* format, ...) __attribute__((format(printf, 1, 2)));

extern int log_enabled;
extern FILE* log_file;
extern std::atomic<int> print_lock;

// Process set-up, then the numbered log file "./log/logNNN.txt" (the first free number).
void prepare_io();
