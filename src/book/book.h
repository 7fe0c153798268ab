// Opening book: a read-only file of position statistics keyed by the position hash key, probed
// by playing each root move and looking the resulting position up.
#pragma once

#include <cstdint>

#include "position/position.h"

// One 16-byte record of "book.dat" (little-endian on disk): the position key and the results
// of the side that moved into the position, and a weight.
struct BookEntry {
    uint64_t key;
    uint16_t wins;
    uint16_t losses;
    uint16_t draws;
    uint16_t learn;
};

extern int book_enabled;

// Opens "book.dat" in the working directory (or another file, for tests and tools).
void open_book(const char* file_name = "book.dat");
void close_book();
uint64_t read_book_value(int n);
// s.frame's move list holds the legal moves; prints the table, returns the chosen move or 0.
Move probe_book(SearchState& s);
bool book_is_open();
void show_book_moves();
