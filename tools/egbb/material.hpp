// Endings ("materials"): which men are on the board.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board.hpp"

namespace egbb {

// The men of one ending. Slot 0 is the white king, slot 1 the black king,
// slots 2..count-1 the other men sorted by colour (white first) and then by
// type (Q, R, B, N, P), so identical men occupy adjacent slots. An ending is
// stored under its canonical orientation, where White holds the stronger
// side (see is_canonical).
struct Material {
    int count = 2;
    std::array<std::uint8_t, max_men> color{};
    std::array<std::uint8_t, max_men> type{};
};

// A run of identical men (same colour and type) in slot order.
struct Group {
    int first;  // first slot
    int size;   // number of men
};

std::optional<Material> parse_material(const std::string& name);  // "KQKR", "kqkr"
std::string material_name(const Material& m);
Material make_material(const std::vector<int>& white_types, const std::vector<int>& black_types);
bool has_pawns(const Material& m);
int pawn_count(const Material& m);
std::vector<Group> groups_of(const Material& m);

// White must hold the stronger side: more men, or equally many with the
// type list (sorted Q..P) lexicographically stronger, or identical sides.
bool is_canonical(const Material& m);
Material color_flipped(const Material& m);
Material canonical(const Material& m);

// Compact key of a material (men counts per colour and type), unique for
// up to three men of each kind; used to find loaded tables quickly.
std::uint32_t material_key(const Material& m);

// Canonical endings reached by one capture or one promotion, excluding KK.
std::vector<Material> successor_materials(const Material& m);

// The canonical endings needed to build `m`, in generation order, `m` last.
std::vector<Material> dependency_order(const std::vector<Material>& wanted);

// All canonical endings with `men` men (kings included).
std::vector<Material> all_materials(int men);

}  // namespace egbb
