// Position numbering inside one ending.
#pragma once

#include <array>
#include <cstdint>

#include "material.hpp"

namespace egbb {

constexpr std::uint64_t no_index = ~std::uint64_t{0};

// Numbering of the positions of one ending for one side to move:
//   index = kk * stride[0] + digit[0] * stride[1] + ... + digit[last]
// kk numbers the canonical king pairs: 462 without pawns (white king in the
// a1-d1-d4 triangle, black king on or below the a1-h8 diagonal when the white
// king is on it), 1806 with pawns (white king on files a-d, the only symmetry
// being the left-right mirror). Adjacent kings are never numbered. Each group
// of k identical men gets one digit: its sorted squares (0..63, or 0..47 for
// pawns on ranks 2-7) numbered by the combinatorial number system, so a group
// has C(n, k) digits. Positions whose men overlap, and the mirror twins of
// positions with both kings on the a1-h8 diagonal, are numbered but never
// produced by encode_index; the table marks them as broken.
struct Indexer {
    Material material;
    bool pawns = false;
    int group_count = 0;
    std::array<Group, max_men> groups{};
    std::array<std::uint64_t, max_men> radix{};   // digits per group
    std::uint64_t kk_count = 0;
    std::uint64_t size = 0;  // positions per side to move
};

Indexer make_indexer(const Material& m);

// `squares` holds one square per slot of the material, in any order within
// a group of identical men. Applies the board symmetry; returns no_index for
// overlapping men, pawns on the first or last rank, or adjacent kings.
std::uint64_t encode_index(const Indexer& ix, const std::uint8_t* squares);

// Inverse of encode_index for numbered positions. Returns false where the
// number cannot hold a position (overlapping men). The result is the
// canonical representative only if encode_index gives `index` back.
bool decode_index(const Indexer& ix, std::uint64_t index, std::uint8_t* squares);

// Number of board symmetries mapping the position onto itself (1 or 2):
// a pawnless position is its own mirror image across a diagonal when both
// kings sit on that diagonal and every group is mirrored onto itself.
int symmetry_count(const Indexer& ix, const std::uint8_t* squares);

}  // namespace egbb
