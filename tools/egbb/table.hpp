// Tables in memory and on disk, value codes, and the probe scale.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "index.hpp"

namespace egbb {

// One byte per position and side to move:
//   0          draw (also: not yet known, while generating)
//   odd d      the side to move mates in d plies (1..253)
//   even c>0   the side to move is mated in c-2 plies (0..252)
//   255        no legal position (side not to move in check, or a broken or
//              duplicate number, see Indexer)
constexpr std::uint8_t code_draw = 0;
constexpr std::uint8_t code_illegal = 255;
constexpr int max_plies = 252;

constexpr bool code_is_win(std::uint8_t c) { return (c & 1) && c != code_illegal; }
constexpr bool code_is_loss(std::uint8_t c) { return !(c & 1) && c != code_draw; }
constexpr int code_plies(std::uint8_t c) { return code_is_win(c) ? c : c - 2; }
constexpr std::uint8_t win_code(int plies) { return static_cast<std::uint8_t>(plies); }
constexpr std::uint8_t loss_code(int plies) { return static_cast<std::uint8_t>(plies + 2); }

// Probe results. A win in d plies scores 10000 - 40 d for d <= 100 and
// 6000 - (d - 100) beyond (only longer endings could need it), a loss the
// negation, a draw 0. So nearer wins score higher, every win stays above
// 5800 (above 3000 after the engine subtracts 40 per search ply up to ply
// 69) and below real mate scores (20000 - 40 ply).
constexpr int probe_not_found = 99999;
constexpr int win_base = 10000;
constexpr int win_step = 40;
constexpr int win_linear_plies = 100;

constexpr int win_score(int plies) {
    return plies <= win_linear_plies ? win_base - win_step * plies
                                     : win_base - win_step * win_linear_plies - (plies - win_linear_plies);
}
constexpr int code_to_score(std::uint8_t c) {
    return c == code_illegal ? probe_not_found
           : code_is_win(c)  ? win_score(code_plies(c))
           : code_is_loss(c) ? -win_score(code_plies(c))
                             : 0;
}

// Fixed-size byte array for table contents. Large ones are aligned to 2 MB
// and asked to use huge pages: probes hit random places in a hundred-odd
// megabytes, and with 4 KB pages most probes would also miss the TLB.
class ByteBuffer {
  public:
    ByteBuffer() = default;
    explicit ByteBuffer(std::size_t size);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ByteBuffer(const ByteBuffer&) = delete;
    ByteBuffer& operator=(const ByteBuffer&) = delete;
    ~ByteBuffer();

    std::size_t size() const { return size_; }
    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
    const std::uint8_t* begin() const { return bytes_; }
    const std::uint8_t* end() const { return bytes_ + size_; }

  private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// One ending: positions with White to move at [0, size), Black to move at
// [size, 2 size). Immutable once handed to a TableSet.
struct Table {
    Indexer ix;
    ByteBuffer data;
    std::string name;
};

inline std::uint8_t table_code(const Table& t, int stm, std::uint64_t index) {
    return t.data[static_cast<std::size_t>(stm) * t.ix.size + index];
}

// Tables keyed by material_key, sorted for binary search.
struct TableSet {
    std::vector<std::pair<std::uint32_t, std::shared_ptr<const Table>>> tables;
};

void add_table(TableSet& set, std::shared_ptr<const Table> t);
const Table* find_table(const TableSet& set, std::uint32_t key);

// A position as a list of men, kings first (either order), any colours.
struct LoosePosition {
    int count = 0;
    std::uint8_t color[max_men];
    std::uint8_t type[max_men];
    std::uint8_t sq[max_men];
    int stm = white;
};

// Value code of a position from the side to move's view; -1 when the ending
// is not in the set or the position cannot be numbered (overlapping men,
// pawns on the first or last rank, touching kings). Bare kings are a draw.
int lookup_code(const TableSet& set, const LoosePosition& pos);

// Files: "<ending>.egb", a 64-byte header then both halves of the table.
std::string table_file_name(const Material& m);
bool write_table(const std::string& path, const Table& t, std::string* error);
// Reads and checks a file (header, sizes, checksums). On failure returns
// null and sets `error` to a short reason.
std::shared_ptr<const Table> read_table(const std::string& path, const Material& expected, std::string* error);

std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace egbb
