// Helpers of the builder tests: a build of text in memory with its messages captured, and the
// written file read back section by section.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "book/book_test_util.h"
#include "book_builder.h"

// The file as written: both counts, both sections, and whether the size fits the counts.
struct BookFile {
    bool size_ok = false;
    uint32_t count[2] = {0, 0};
    std::vector<BookRecord> section[2];
};

inline BookFile read_book_file(const std::string& bytes) {
    auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint64_t(uint8_t(bytes[at + i])) << (8 * i);
        return v;
    };
    BookFile f;
    if (bytes.size() < 8) return f;
    f.count[0] = uint32_t(le(0, 4));
    f.count[1] = uint32_t(le(4, 4));
    f.size_ok = bytes.size() == 8 + 16 * (uint64_t(f.count[0]) + f.count[1]);
    if (!f.size_ok) return f;
    for (uint64_t i = 0; i < uint64_t(f.count[0]) + f.count[1]; ++i) {
        const size_t at = 8 + 16 * i;
        const BookRecord r{le(at, 8), uint16_t(le(at + 8, 2)), uint16_t(le(at + 10, 2)),
                           uint16_t(le(at + 12, 2)), uint16_t(le(at + 14, 2))};
        f.section[i < f.count[0] ? 0 : 1].push_back(r);
    }
    return f;
}

// Strictly ascending keys: sorted and free of duplicates.
inline bool strictly_sorted(const std::vector<BookRecord>& v) {
    for (size_t i = 1; i < v.size(); ++i) {
        if (!(v[i - 1].key < v[i].key)) return false;
    }
    return true;
}

inline const BookRecord* find_record(const BookFile& f, int section, uint64_t key) {
    for (const BookRecord& r : f.section[section]) {
        if (r.key == key) return &r;
    }
    return nullptr;
}

// The key after the moves (coordinates) from the initial position.
inline uint64_t key_after(const std::vector<const char*>& moves) {
    auto s = make_state();
    for (const char* m : moves) play(*s, m);
    return s->key;
}

struct BuildRun {
    TempDir dir;
    BuildSummary summary;
    std::string messages;
    bool written = false;
    std::string path() const { return dir.file("book.dat"); }
    BookFile file() const { return read_book_file(dir.read("book.dat")); }
};

// Builds a book from the text (named `name` in messages) into a fresh folder.
inline std::unique_ptr<BuildRun> build_book(const std::string& text, BookOptions options = {},
                                            const char* name = "fixture.pgn") {
    auto run = std::make_unique<BuildRun>();
    char* buffer = nullptr;
    size_t size = 0;
    FILE* sink = open_memstream(&buffer, &size);
    BookBuilder b;
    builder_init(b, options, sink);
    builder_add_text(b, name, text);
    run->written = builder_write(b, run->path().c_str());
    run->summary = b.summary;
    std::fclose(sink);
    run->messages.assign(buffer, size);
    std::free(buffer);
    return run;
}
