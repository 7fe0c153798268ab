// Helpers of the book tests: book files written byte by byte, keys taken from FEN set-ups
// (independent of the make/unmake walk of the probe), legal move lists, and a probe whose
// printed table is captured and read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "book/book.h"
#include "support/rules.h"
#include "support/test_support.h"
#include "util/random.h"

struct BookRecord {
    uint64_t key;
    uint16_t wins, losses, draws, learn;
};

inline void append_le(std::string& out, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) out += char((value >> (8 * i)) & 0xFF);
}

// The file's bytes: the two counts as given, then the records as given.
inline std::string book_image(uint32_t count_1, uint32_t count_2,
                              const std::vector<BookRecord>& records) {
    std::string out;
    append_le(out, count_1, 4);
    append_le(out, count_2, 4);
    for (const BookRecord& r : records) {
        append_le(out, r.key, 8);
        append_le(out, r.wins, 2);
        append_le(out, r.losses, 2);
        append_le(out, r.draws, 2);
        append_le(out, r.learn, 2);
    }
    return out;
}

// A well-formed book: first section (Black to move), second section (White to move).
inline std::string book_image(const std::vector<BookRecord>& first,
                              const std::vector<BookRecord>& second) {
    std::vector<BookRecord> all = first;
    all.insert(all.end(), second.begin(), second.end());
    return book_image(uint32_t(first.size()), uint32_t(second.size()), all);
}

inline uint64_t key_of(const char* fen) { return make_state(fen)->key; }

// Frame 0 of s holds the legal moves, in generation order.
inline void fill_legal_moves(SearchState& s) {
    const std::vector<Move> legal = rules_test::legal_moves(s);
    PlyFrame& f = *s.frame;
    std::copy(legal.begin(), legal.end(), f.moves);
    f.move_count = int(legal.size());
}

// The pseudo-legal move from-to ("e2e4"; a fifth letter picks the promotion), or 0.
using rules_test::find_move;

inline void play(SearchState& s, const char* text) {
    const Move m = find_move(s, text);
    ASSERT_NE(m, MOVE_NONE) << text;
    make_move(s, m);
}

inline std::string text_of(Move m) { return rules_test::text(m); }

struct ProbeRow {
    std::string move;
    int played = 0;
    double win = 0, loss = 0, draw = 0;
    int learn = 0;
    int sort_value = 0;
};

struct ProbeResult {
    Move move = MOVE_NONE;
    std::string output;
    bool header = false;
    std::vector<ProbeRow> rows;
    bool well_formed = true;   // every line was the header or a row
};

constexpr const char* BOOK_TABLE_HEADER = "  Move   Played     +        -        =     Learn  Sortv";

// Probes s with its legal moves and reads the printed table back.
inline ProbeResult probe(SearchState& s) {
    fill_legal_moves(s);
    ProbeResult r;
    testing::internal::CaptureStdout();
    r.move = probe_book(s);
    r.output = testing::internal::GetCapturedStdout();
    std::istringstream in(r.output);
    std::string line;
    while (std::getline(in, line)) {
        if (line == BOOK_TABLE_HEADER) {
            r.header = true;
            continue;
        }
        ProbeRow row;
        char move[16];
        if (std::sscanf(line.c_str(), "%15s %d %lf%% %lf%% %lf%% %d %d", move, &row.played,
                        &row.win, &row.loss, &row.draw, &row.learn, &row.sort_value) == 7) {
            row.move = move;
            r.rows.push_back(row);
        } else {
            r.well_formed = false;
        }
    }
    return r;
}

inline const ProbeRow* row_of(const ProbeResult& r, const std::string& move) {
    for (const ProbeRow& row : r.rows) {
        if (row.move == move) return &row;
    }
    return nullptr;
}
