// Placeholder: the real code of this file comes with its own change.
#include "book/book.h"

int book_enabled = 0;
void open_book(const char*) {}
void close_book() {}
uint64_t read_book_value(int) { return 0; }
Move probe_book(SearchState&) { return 0; }
bool book_is_open() { return false; }
void show_book_moves() {}
