/*
 * Holds finished tables in memory, answers position lookups from them, and writes and reads them
 * as checksummed files. lookup_code brings a loose list of men into the slot order and canonical
 * orientation of a stored ending, finds its table by material_key and reads one byte at the
 * encoded index. write_table puts a header built by make_header in front of the payload, and
 * read_table checks that header against the ending the caller expects before it loads the payload.
 * Both directions share crc32 and the little-endian helpers, and ByteBuffer owns the payload
 * memory.
 */
#include "table.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sys/mman.h>

namespace egbb {

namespace {

constexpr char file_magic[8] = {'T', 'R', 'N', 'W', 'E', 'G', 'B', '1'};
constexpr std::uint32_t file_version = 1;
constexpr std::uint32_t header_bytes = 64;
constexpr std::uint8_t index_scheme = 1;  // Indexer as documented in index.hpp
constexpr std::uint8_t value_coding = 1;  // one code byte per position, see table.hpp
constexpr std::size_t name_bytes = 16;

// Header layout (little-endian):
//   0 magic[8]  8 version u32  12 header size u32  16 name[16] (NUL padded)
//  32 men u8  33 index scheme u8  34 value coding u8  35 sides u8
//  36 reserved u32  40 positions per side u64  48 payload bytes u64
//  56 payload CRC-32 u32  60 CRC-32 of bytes 0..59 u32
using Header = std::array<std::uint8_t, header_bytes>;

// Shifting byte by byte fixes the file's byte order whatever the host uses, and needs no alignment
// of p. 64 is written as the bytes 64, 0, 0, 0.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    return v;
}

// Slicing-by-8 tables for the reflected CRC-32 (polynomial 0xEDB88320).
struct CrcTables {
    // t[0] steps the CRC over one byte; t[s] gives the effect of a byte that is followed by s zero
    // bytes.
    std::uint32_t t[8][256];
};

const CrcTables& crc_tables() {
    // A function-local static is built on first use, and C++ makes that initialisation happen once
    // even with several threads.
    static const CrcTables tables = [] {
        CrcTables c{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t v = i;
            // 0u - (v & 1) is all ones when the low bit is set and zero otherwise, so the
            // polynomial is applied without a branch.
            for (int k = 0; k < 8; ++k) v = (v >> 1) ^ (0xEDB88320u & (0u - (v & 1)));
            c.t[0][i] = v;
        }
        for (int s = 1; s < 8; ++s)
            for (int i = 0; i < 256; ++i) c.t[s][i] = (c.t[s - 1][i] >> 8) ^ c.t[0][c.t[s - 1][i] & 0xff];
        return c;
    }();
    return tables;
}

Header make_header(const Table& t) {
    Header h{};
    std::memcpy(h.data(), file_magic, sizeof file_magic);
    put32(h.data() + 8, file_version);
    put32(h.data() + 12, header_bytes);
    // At most 15 characters are copied, which leaves a NUL in the 16-byte field.
    std::memcpy(h.data() + 16, t.name.data(), std::min(t.name.size(), name_bytes - 1));
    h[32] = static_cast<std::uint8_t>(t.ix.material.count);
    h[33] = index_scheme;
    h[34] = value_coding;
    h[35] = 2;
    put64(h.data() + 40, t.ix.size);
    put64(h.data() + 48, t.data.size());
    put32(h.data() + 56, crc32(t.data.data(), t.data.size()));
    // Must stay the last write, since it covers bytes 0 to 59, the payload checksum among them.
    put32(h.data() + 60, crc32(h.data(), 60));
    return h;
}

constexpr std::size_t huge_page = std::size_t{2} << 20;

}  // namespace

// The bytes are not cleared, so the owner has to fill them before reading. Size 0 keeps a null
// pointer, which makes begin and end equal.
ByteBuffer::ByteBuffer(std::size_t size) : size_(size) {
    if (size == 0) return;
    if (size >= huge_page) {
        // aligned_alloc wants a multiple of the alignment: 3000000 bytes become 4194304. size_
        // keeps the requested size, so the padding stays out of checksums and files.
        std::size_t rounded = (size + huge_page - 1) / huge_page * huge_page;
        bytes_ = static_cast<std::uint8_t*>(std::aligned_alloc(huge_page, rounded));
        if (bytes_) madvise(bytes_, rounded, MADV_HUGEPAGE);  // a hint; fine if refused
    } else {
        bytes_ = static_cast<std::uint8_t*>(std::malloc(size));
    }
    if (!bytes_) throw std::bad_alloc();
}

// The source is left empty, so its destructor frees nothing and the bytes keep one owner.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept : bytes_(other.bytes_), size_(other.size_) {
    other.bytes_ = nullptr;
    other.size_ = 0;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
    // Without this test a self-move would free the bytes it is about to keep.
    if (this != &other) {
        std::free(bytes_);
        bytes_ = other.bytes_;
        size_ = other.size_;
        other.bytes_ = nullptr;
        other.size_ = 0;
    }
    return *this;
}

ByteBuffer::~ByteBuffer() { std::free(bytes_); }

// crc is the finished value of the preceding data, 0 at the start. Inverting on entry and exit
// cancels between calls, so data may be summed in pieces.
std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc) {
    const CrcTables& c = crc_tables();
    crc = ~crc;
    while (n >= 8) {
        // The running CRC mixes into the first four bytes only. The first byte has seven more
        // behind it in the block and so uses t[7], the last one t[0].
        std::uint32_t lo = crc ^ get32(p), hi = get32(p + 4);
        crc = c.t[7][lo & 0xff] ^ c.t[6][(lo >> 8) & 0xff] ^ c.t[5][(lo >> 16) & 0xff] ^ c.t[4][lo >> 24] ^
              c.t[3][hi & 0xff] ^ c.t[2][(hi >> 8) & 0xff] ^ c.t[1][(hi >> 16) & 0xff] ^ c.t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) crc = (crc >> 8) ^ c.t[0][(crc ^ *p++) & 0xff];
    return ~crc;
}

void add_table(TableSet& set, std::shared_ptr<const Table> t) {
    // Taken before t is moved from. lower_bound then gives either the entry to replace or the
    // place that keeps the vector sorted, which find_table's binary search needs.
    std::uint32_t key = material_key(t->ix.material);
    auto it = std::lower_bound(set.tables.begin(), set.tables.end(), key,
                               [](const auto& e, std::uint32_t k) { return e.first < k; });
    if (it != set.tables.end() && it->first == key)
        it->second = std::move(t);
    else
        set.tables.insert(it, {key, std::move(t)});
}

// The pointer is borrowed: the set keeps the ownership, so it must not outlive the table's entry
// there.
const Table* find_table(const TableSet& set, std::uint32_t key) {
    auto it = std::lower_bound(set.tables.begin(), set.tables.end(), key,
                               [](const auto& e, std::uint32_t k) { return e.first < k; });
    return it != set.tables.end() && it->first == key ? it->second.get() : nullptr;
}

int lookup_code(const TableSet& set, const LoosePosition& pos) {
    // Sort the men into slot order: kings first, then by colour and type.
    int order[max_men];
    int wk = -1, bk = -1, n = 0;
    for (int i = 0; i < pos.count; ++i) {
        if (pos.type[i] == king) {
            int& k = pos.color[i] == white ? wk : bk;
            if (k >= 0) return -1;
            k = i;
            continue;
        }
        // Type codes stay below 8, so colour decides first and type second, the same order as the
        // slots of a Material.
        int key = pos.color[i] * 8 + pos.type[i];
        int j = n++;
        // Insertion sort on indices, with no allocation; men of equal key keep their given order.
        while (j > 0 && pos.color[order[j - 1]] * 8 + pos.type[order[j - 1]] > key) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = i;
    }
    if (wk < 0 || bk < 0) return -1;
    // Bare kings have no table, so their squares are judged here: touching or equal squares give
    // -1.
    if (n == 0) return (attacks().king[pos.sq[wk]] & bit(pos.sq[bk])) || pos.sq[wk] == pos.sq[bk] ? -1 : code_draw;

    Material m;
    m.count = n + 2;
    m.color[0] = white;
    m.type[0] = king;
    m.color[1] = black;
    m.type[1] = king;
    for (int i = 0; i < n; ++i) {
        m.color[static_cast<std::size_t>(i + 2)] = pos.color[order[i]];
        m.type[static_cast<std::size_t>(i + 2)] = pos.type[order[i]];
    }
    std::uint8_t sq[max_men];
    int stm = pos.stm;
    // The tables hold one orientation per ending, so the squares must be numbered in the same one.
    if (is_canonical(m)) {
        sq[0] = pos.sq[wk];
        sq[1] = pos.sq[bk];
        for (int i = 0; i < n; ++i) sq[i + 2] = pos.sq[order[i]];
    } else {
        // Swap colours and mirror the ranks; Black's men come first now.
        Material f = m;
        int k = 2;
        // Black goes first because its men become White's and must fill the lower slots.
        for (int c : {black, white})
            for (int i = 2; i < m.count; ++i)
                if (m.color[i] == c) {
                    f.color[k] = static_cast<std::uint8_t>(c ^ 1);
                    f.type[k++] = m.type[i];
                }
        m = f;
        // The code is from the side to move's view, so flipping that side along with the colours
        // leaves the value valid as it is.
        stm ^= 1;
        // XOR with 56 mirrors the rank and keeps the file: 12 becomes 52.
        sq[0] = pos.sq[bk] ^ 56;
        sq[1] = pos.sq[wk] ^ 56;
        k = 2;
        // Same colour order as the loop that filled f, so sq[k] belongs to the man in slot k.
        for (int c : {black, white})
            for (int i = 0; i < n; ++i)
                if (pos.color[order[i]] == c) sq[k++] = pos.sq[order[i]] ^ 56;
    }
    const Table* t = find_table(set, material_key(m));
    if (!t) return -1;
    std::uint64_t index = encode_index(t->ix, sq);
    if (index == no_index) return -1;
    return table_code(*t, stm, index);
}

std::string table_file_name(const Material& m) { return material_name(m) + ".egb"; }

bool write_table(const std::string& path, const Table& t, std::string* error) {
    Header h = make_header(t);
    // Written beside the target and renamed at the end, so an interrupted write does not leave a
    // partial file under the final name.
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        *error = "cannot create " + tmp;
        return false;
    }
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size() &&
              std::fwrite(t.data.data(), 1, t.data.size(), f) == t.data.size();
    // fclose comes first so that the file is closed even after a failed write. Its result counts
    // because buffered data may fail only at that point.
    ok = (std::fclose(f) == 0) && ok;
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(tmp.c_str());
        *error = "cannot write " + path;
    }
    return ok;
}

std::shared_ptr<const Table> read_table(const std::string& path, const Material& expected, std::string* error) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "missing";
        return nullptr;
    }
    // Closes the file as well, so it serves only the failures before the regular fclose below.
    auto fail = [&](const char* why) {
        std::fclose(f);
        *error = why;
        return nullptr;
    };
    Header h{};
    if (std::fread(h.data(), 1, h.size(), f) != h.size()) return fail("truncated header");
    if (std::memcmp(h.data(), file_magic, sizeof file_magic) != 0) return fail("not a bitbase file");
    // Tested before the other fields are compared, so a damaged header is reported as such and not
    // as a wrong version or ending.
    if (crc32(h.data(), 60) != get32(h.data() + 60)) return fail("bad header checksum");
    if (get32(h.data() + 8) != file_version || get32(h.data() + 12) != header_bytes) return fail("unsupported version");
    if (h[33] != index_scheme || h[34] != value_coding || h[35] != 2) return fail("unsupported layout");

    auto t = std::make_shared<Table>();
    t->ix = make_indexer(expected);
    t->name = material_name(expected);
    // One byte longer than the field, so the name is terminated even if the field holds no NUL.
    char name[name_bytes + 1] = {};
    std::memcpy(name, h.data() + 16, name_bytes);
    if (t->name != name || h[32] != expected.count) return fail("wrong ending");
    // The sizes must match those computed from the expected ending, and the buffer is sized from
    // that ending, not from the header.
    if (get64(h.data() + 40) != t->ix.size || get64(h.data() + 48) != 2 * t->ix.size) return fail("wrong size");

    t->data = ByteBuffer(2 * t->ix.size);
    if (std::fread(t->data.data(), 1, t->data.size(), f) != t->data.size()) return fail("truncated");
    if (std::fgetc(f) != EOF) return fail("trailing bytes");
    std::fclose(f);
    if (crc32(t->data.data(), t->data.size()) != get32(h.data() + 56)) {
        *error = "bad checksum";
        return nullptr;
    }
    return t;
}

}  // namespace egbb
