// Opening book. "book.dat" holds statistics of positions, not moves: a probe plays each root
// move, looks the resulting position up by its hash key and weighs the moves whose positions
// it finds. The file stays on disk; every lookup is a binary search with one seek and one
// 16-byte read per step.
//
// File layout (little-endian): two 4-byte record counts, then the records, 16 bytes each
// (key 8, wins 2, losses 2, draws 2, learn 2). The first section holds positions with Black to
// move (reached by a White move), the second those with White to move; each is sorted by the
// unsigned key without duplicates. The key leaves out the side to move, so the section stands
// in for it.
#include "book/book.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cassert>
#include <cstdio>
#include <string>

#include "movegen/movegen.h"
#include "util/output.h"
#include "util/random.h"

int book_enabled = 0;

namespace {

constexpr int HEADER_SIZE = 8;
constexpr int RECORD_SIZE = 16;
// Largest pseudo-random number and the spread of the random addition to a sort value.
constexpr int RANDOM_MAX = 32767;
constexpr int RANDOM_SPREAD = 15;

FILE* book_file = nullptr;
uint32_t book_count_1 = 0;   // positions with Black to move
uint32_t book_count_2 = 0;   // positions with White to move
// For the "book" command's report: the file's name, and its size when it is not the size its
// header promises (-1 when it is; a damaged file is still read as far as its records go).
std::string book_name = "book.dat";
long long damaged_size = -1;

// One row of the candidate table: a root move and what the book says of its position.
struct BookRow {
    uint64_t key;        // 0: not found
    int wins, losses, draws, learn;
    Move move;
    int played;          // wins + losses + draws
};

inline uint64_t little_endian(const unsigned char* bytes, int n) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value |= uint64_t(bytes[i]) << (8 * i);
    return value;
}

// Record `index` of the file. Bytes beyond the end of the file read as one-bits; a record that
// is not wholly in the file never matches (`complete` false).
void read_record(int64_t index, BookEntry& e, bool& complete) {
    unsigned char bytes[RECORD_SIZE];
    size_t got = 0;
    if (fseeko(book_file, off_t(HEADER_SIZE + int64_t(RECORD_SIZE) * index), SEEK_SET) == 0)
        got = std::fread(bytes, 1, RECORD_SIZE, book_file);
    for (size_t i = got; i < RECORD_SIZE; ++i) bytes[i] = 0xFF;
    complete = got == RECORD_SIZE;
    e.key = little_endian(bytes, 8);
    e.wins = uint16_t(little_endian(bytes + 8, 2));
    e.losses = uint16_t(little_endian(bytes + 10, 2));
    e.draws = uint16_t(little_endian(bytes + 12, 2));
    e.learn = uint16_t(little_endian(bytes + 14, 2));
}

// Binary search of records lo..hi (inclusive) for key.
bool find_record(uint64_t key, int64_t lo, int64_t hi, BookEntry& found) {
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        bool complete;
        read_record(mid, found, complete);
        if (complete && found.key == key) return true;
        if (complete && found.key < key) lo = mid + 1;
        else hi = mid - 1;
    }
    return false;
}

}  // namespace

void open_book(const char* file_name) {
    close_book();
    book_name = file_name;
    book_file = std::fopen(file_name, "rb");
    if (!book_file) {
        book_enabled = 0;
        return;
    }
    book_count_1 = uint32_t(read_book_value(4));
    book_count_2 = uint32_t(read_book_value(4));
    book_enabled = 1;
    struct stat st;
    const long long promised =
        HEADER_SIZE + RECORD_SIZE * (static_cast<long long>(book_count_1) + book_count_2);
    if (fstat(fileno(book_file), &st) != 0 || !S_ISREG(st.st_mode)) {
        damaged_size = 0;
    } else if (static_cast<long long>(st.st_size) != promised) {
        damaged_size = static_cast<long long>(st.st_size);
    }
}

void close_book() {
    if (book_file) std::fclose(book_file);
    book_file = nullptr;
    book_count_1 = book_count_2 = 0;
    damaged_size = -1;
}

bool book_is_open() { return book_file != nullptr; }

uint64_t read_book_value(int n) {
    if (n > 8) n = 8;
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) {
        const int c = book_file ? std::getc(book_file) : EOF;
        const uint64_t byte = c == EOF ? 0xFF : uint64_t(c);
        value |= byte << (8 * i);
    }
    return value;
}

Move probe_book(SearchState& s) {
    if (!book_file) return MOVE_NONE;
    assert(s.search_ply + 1 < MAX_PLY);

    // 1. The probing side picks the section.
    const int side = s.side;
    const int64_t first = side == WHITE ? 0 : int64_t(book_count_1);
    const int64_t last = side == WHITE ? int64_t(book_count_1) - 1
                                       : int64_t(book_count_1) + int64_t(book_count_2) - 1;

    // 2. Play each root move and look its position up. The walk steps to the next frame so
    // that the root frame's list stays intact.
    BookRow rows[MAX_MOVES] = {};
    const int count = s.frame->move_count;
    int total = 0;
    for (int i = 0; i < count; ++i) {
        BookRow& row = rows[i];
        row.move = s.frame->moves[i];
        make_move(s, row.move);
        step_up(s);

        BookEntry e;
        // A repetition or the fifty-move rule ends the game here: no book position can help.
        if (!fifty_move_draw(s) && !repetition_draw(s) && find_record(s.key, first, last, e)) {
            row.key = e.key;
            row.wins = e.wins;
            row.losses = e.losses;
            row.draws = e.draws;
            row.learn = e.learn;
            row.played = row.wins + row.losses + row.draws;
            total += row.played;
        }

        step_down(s);
        unmake_move(s);
    }
    assert(board_is_ok(s));

    // 3. Most played first: an exchange sort; rows of equal played keep no guaranteed order.
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            if (rows[j].played > rows[i].played) {
                const BookRow t = rows[i];
                rows[i] = rows[j];
                rows[j] = t;
            }
        }
    }

    // 4. The table.
    if (total != 0) print_note("  Move   Played     +        -        =     Learn  Sortv\n");

    // 5. The choice: the highest sort value (score percentage x played x learn, relative to
    // all games here) plus a little randomness; ties go to the more played row.
    int best = 0;
    Move chosen = MOVE_NONE;
    for (int i = 0; i < count; ++i) {
        const BookRow& row = rows[i];
        if (row.key == 0 || row.played == 0) continue;
        const int64_t percentage = (100 * int64_t(row.wins) + 50 * int64_t(row.draws)) / row.played;
        int sort_value =
            int(percentage * row.played * row.learn / (100 * int64_t(total)));
        if (sort_value != 0) {
            sort_value += next_random() * RANDOM_SPREAD / RANDOM_MAX;
            if (sort_value > best) {
                best = sort_value;
                chosen = row.move;
            }
        }
        char text[16];
        move_to_string(row.move, text);
        print_note("%6s %8d %7.2f%% %7.2f%% %7.2f%% %6d %6d\n", text, row.played,
                  row.wins * 100.0 / row.played, row.losses * 100.0 / row.played,
                  row.draws * 100.0 / row.played, row.learn, sort_value);
    }
    return chosen;
}

void show_book_moves() {
    if (!book_file) {
        print_out("book: no book file %s\n", book_name.c_str());
        return;
    }
    if (damaged_size >= 0) {
        print_out("book: %s is damaged (%lld bytes, not the %lld its header promises)\n",
                  book_name.c_str(), damaged_size,
                  HEADER_SIZE + RECORD_SIZE * (static_cast<long long>(book_count_1) + book_count_2));
    }
    SearchState& s = main_state;
    PlyFrame& f = *s.frame;
    f.move_count = 0;
    generate_legal(s);
    for (int i = 0; i < f.move_count; ++i) f.scores[i] = 0;
    probe_book(s);
}
