/*
 * Describes endings as lists of men in slots and works out which endings lead to which.
 * make_material fixes the slot order that the rest leans on: naming, grouping, keys and the
 * canonical test read the men from slot 2 upwards, behind the two kings. canonical picks one of an
 * ending and its colour-swapped twin, and material_key turns the result into a number used to drop
 * duplicates. successor_materials and dependency_order build on both to collect the endings a
 * table depends on, the smallest first.
 */
#include "material.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <set>

namespace egbb {

namespace {

// A letter's index is its type code, both in parsing and in naming, so this string must keep the
// order of the type constants.
constexpr char piece_letters[] = "KQRBNP";

std::vector<int> side_types(const Material& m, int color) {
    std::vector<int> t;
    for (int i = 2; i < m.count; ++i)
        if (m.color[i] == color) t.push_back(m.type[i]);
    return t;
}

}  // namespace

// Sorts copies of the lists, so callers may pass types in a different order; successor_materials
// needs that after turning a pawn into a piece. The two lists plus the kings must fit in max_men
// slots.
Material make_material(const std::vector<int>& white_types, const std::vector<int>& black_types) {
    Material m;
    m.color[0] = white;
    m.type[0] = king;
    m.color[1] = black;
    m.type[1] = king;
    m.count = 2;
    for (int c = 0; c < 2; ++c) {
        std::vector<int> t = c == white ? white_types : black_types;
        std::sort(t.begin(), t.end());
        for (int type : t) {
            m.color[m.count] = static_cast<std::uint8_t>(c);
            m.type[m.count] = static_cast<std::uint8_t>(type);
            ++m.count;
        }
    }
    return m;
}

std::optional<Material> parse_material(const std::string& name) {
    // The leading K guarantees that side is at least 0 before the first push into sides[side].
    if (name.size() < 2 || std::toupper(static_cast<unsigned char>(name[0])) != 'K') return std::nullopt;
    std::vector<int> sides[2];
    int side = -1;
    for (char ch : name) {
        const char* p = std::strchr(piece_letters, std::toupper(static_cast<unsigned char>(ch)));
        // strchr also matches the terminating NUL, so a NUL inside the name yields a non-null p at
        // the end of the letters; *p catches that.
        if (!p || !*p) return std::nullopt;
        int type = static_cast<int>(p - piece_letters);
        if (type == king) {
            // A king opens the next side: for KQKR side runs -1, 0, 1. A third king is refused.
            if (++side > 1) return std::nullopt;
            continue;
        }
        sides[side].push_back(type);
    }
    if (side != 1) return std::nullopt;
    if (2 + sides[0].size() + sides[1].size() > static_cast<std::size_t>(max_men)) return std::nullopt;
    return make_material(sides[0], sides[1]);
}

std::string material_name(const Material& m) {
    std::string s;
    for (int c = 0; c < 2; ++c) {
        s += 'K';
        for (int t : side_types(m, c)) s += piece_letters[t];
    }
    return s;
}

bool has_pawns(const Material& m) { return pawn_count(m) > 0; }

int pawn_count(const Material& m) {
    int n = 0;
    for (int i = 2; i < m.count; ++i) n += m.type[i] == pawn;
    return n;
}

// Compares a man with the first of the latest group, which works because identical men are
// adjacent. KRRKP gives {2, 2} for the rooks and {4, 1} for the pawn.
std::vector<Group> groups_of(const Material& m) {
    std::vector<Group> g;
    for (int i = 2; i < m.count; ++i) {
        if (!g.empty() && m.color[i] == m.color[g.back().first] && m.type[i] == m.type[g.back().first])
            ++g.back().size;
        else
            g.push_back({i, 1});
    }
    return g;
}

bool is_canonical(const Material& m) {
    // Slots are sorted, so each side's types come out in order. Probes call
    // this, hence no allocation.
    int w[max_men], b[max_men], nw = 0, nb = 0;
    for (int i = 2; i < m.count; ++i) (m.color[i] == white ? w[nw++] : b[nb++]) = m.type[i];
    if (nw != nb) return nw > nb;
    for (int i = 0; i < nw; ++i)
        if (w[i] != b[i]) return w[i] < b[i];  // smaller type codes are stronger men
    // Identical sides count as canonical, so canonical returns such an ending unchanged.
    return true;
}

Material color_flipped(const Material& m) { return make_material(side_types(m, black), side_types(m, white)); }

Material canonical(const Material& m) { return is_canonical(m) ? m : color_flipped(m); }

std::uint32_t material_key(const Material& m) {
    std::uint32_t key = 0;
    // Two bits per colour and type, ten fields in all. KQKR gives 1 << 0 for the queen plus 1 <<
    // 12 for the rook, 4097. A fourth man of one kind would carry into the next field.
    for (int i = 2; i < m.count; ++i) key += 1u << (2 * (m.color[i] * 5 + m.type[i] - 1));
    return key;
}

// A capture that also promotes is not listed as such. dependency_order still reaches it in two
// steps: KPKR leads to KPK by the capture, and KPK to KQK by the promotion.
std::vector<Material> successor_materials(const Material& m) {
    std::vector<Material> out;
    auto add = [&](const std::vector<int>& w, const std::vector<int>& b) {
        // Bare kings need no table; lookup_code answers them directly.
        if (w.empty() && b.empty()) return;
        Material s = canonical(make_material(w, b));
        // Identical men give the same successor several times, and so may the two sides after
        // canonical.
        for (const Material& o : out)
            if (material_key(o) == material_key(s)) return;
        out.push_back(s);
    };
    std::vector<int> sides[2] = {side_types(m, white), side_types(m, black)};
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < sides[c].size(); ++i) {
            std::vector<int> s[2] = {sides[0], sides[1]};
            s[c].erase(s[c].begin() + static_cast<long>(i));
            add(s[0], s[1]);
            if (sides[c][i] == pawn) {
                for (int promo = queen; promo <= knight; ++promo) {
                    std::vector<int> p[2] = {sides[0], sides[1]};
                    p[c][i] = promo;
                    add(p[0], p[1]);
                }
            }
        }
    }
    return out;
}

std::vector<Material> dependency_order(const std::vector<Material>& wanted) {
    std::vector<Material> all;
    std::set<std::uint32_t> seen;
    std::vector<Material> todo;
    for (const Material& w : wanted) todo.push_back(canonical(w));
    while (!todo.empty()) {
        Material m = todo.back();
        todo.pop_back();
        // The key is inserted as the ending is taken off the list, so an ending queued by several
        // parents is expanded once.
        if (m.count <= 2 || !seen.insert(material_key(m)).second) continue;
        all.push_back(m);
        for (const Material& s : successor_materials(m)) todo.push_back(s);
    }
    // Captures lower the man count, promotions the pawn count.
    std::sort(all.begin(), all.end(), [](const Material& a, const Material& b) {
        // Both kinds of successor therefore sort before their parent; the name only settles ties
        // and makes the order repeatable.
        if (a.count != b.count) return a.count < b.count;
        if (pawn_count(a) != pawn_count(b)) return pawn_count(a) < pawn_count(b);
        return material_name(a) < material_name(b);
    });
    return all;
}

// With men 3 the ten codes fold into five endings, as a lone man of either colour gives the same
// canonical one. With men 2 nothing is picked and the result is KK alone.
std::vector<Material> all_materials(int men) {
    std::vector<Material> out;
    std::set<std::uint32_t> seen;
    const int others = men - 2;
    // Every multiset of `others` (colour, type) pairs, canonicalised.
    std::vector<int> pick(static_cast<std::size_t>(others), 0);
    std::function<void(int, int)> rec;
    rec = [&](int pos, int start) {
        if (pos == others) {
            std::vector<int> sides[2];
            for (int code : pick) sides[code / 5].push_back(code % 5 + 1);
            Material m = canonical(make_material(sides[0], sides[1]));
            if (seen.insert(material_key(m)).second) out.push_back(m);
            return;
        }
        // Starting at the previous code keeps the picks in non-decreasing order, so a multiset
        // comes up once and not in its permutations.
        for (int code = start; code < 10; ++code) {
            pick[static_cast<std::size_t>(pos)] = code;
            rec(pos + 1, code);
        }
    };
    rec(0, 0);
    return out;
}

}  // namespace egbb
