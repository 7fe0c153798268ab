/*
 * Maps the positions of one ending to consecutive numbers and back. Lookup tables shared by both
 * directions are built once, on first use, and hold the king-pair numbering, binomial coefficients
 * and the sorted square set behind each group digit. Encoding picks a board transform that brings
 * the white king into its canonical region, then folds the king-pair number and one digit per
 * group into a mixed-radix index. Decoding peels the digits off again in reverse. Both directions
 * depend on the group order and radixes set when the indexer is made, so changing either renumbers
 * the ending.
 */
#include "index.hpp"

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <vector>

namespace egbb {

namespace {

constexpr int max_group = max_men - 2;
constexpr int pawnless_kk = 462;
constexpr int pawn_kk = 1806;

struct IndexTables {
    std::int16_t kk_index[2][64][64];     // [pawns][wk][bk], -1 if not canonical
    std::uint8_t kk_squares[2][pawn_kk][2];
    // C(n, k), with 0 where k > n. The digit sums rely on those zeros: squares {0, 1} give C(0,1)
    // + C(1,2) = 0, the first digit.
    std::uint64_t binom[65][max_group + 1];
    std::vector<std::uint32_t> combos[max_group + 1];  // digit -> packed sorted squares
};

bool kings_touch(int a, int b) { return a == b || (attacks().king[a] & bit(b)); }

std::unique_ptr<IndexTables> build() {
    auto t = std::make_unique<IndexTables>();
    for (int p = 0; p < 2; ++p) {
        int n = 0;
        for (int wk = 0; wk < 64; ++wk)
            for (int bk = 0; bk < 64; ++bk) {
                t->kk_index[p][wk][bk] = -1;
                bool ok = !kings_touch(wk, bk) && file_of(wk) <= 3;
                if (p == 0)
                    ok = ok && rank_of(wk) <= file_of(wk) &&
                         (rank_of(wk) != file_of(wk) || rank_of(bk) <= file_of(bk));
                if (!ok) continue;
                t->kk_index[p][wk][bk] = static_cast<std::int16_t>(n);
                t->kk_squares[p][n][0] = static_cast<std::uint8_t>(wk);
                t->kk_squares[p][n][1] = static_cast<std::uint8_t>(bk);
                ++n;
            }
        // The count is the leading radix of an index, so an enumeration that disagrees with the
        // constant must not go on to number anything.
        if (n != (p ? pawn_kk : pawnless_kk)) std::abort();
    }
    for (int n = 0; n <= 64; ++n)
        for (int k = 0; k <= max_group; ++k)
            t->binom[n][k] = k == 0 ? 1 : n == 0 ? 0 : t->binom[n - 1][k - 1] + t->binom[n - 1][k];
    for (int k = 1; k <= max_group; ++k) {
        // Pawn groups share this table: sets drawn from 0..47 take exactly the digits below C(48,
        // k).
        t->combos[k].resize(t->binom[64][k]);
        int s[max_group] = {};
        // Enumerate sorted k-tuples; their combinatorial numbers are 0..C(64,k)-1.
        std::vector<int> c(static_cast<std::size_t>(k));
        for (int i = 0; i < k; ++i) c[static_cast<std::size_t>(i)] = i;
        while (true) {
            std::uint64_t digit = 0;
            std::uint32_t packed = 0;
            for (int i = 0; i < k; ++i) {
                s[i] = c[static_cast<std::size_t>(i)];
                // For pairs, {0, 2} gives 0 + 1 = 1, {1, 2} gives 1 + 1 = 2, and the last pair
                // {62, 63} gives 62 + 1953 = 2015, which is C(64, 2) - 1.
                digit += t->binom[s[i]][i + 1];
                packed |= static_cast<std::uint32_t>(s[i]) << (8 * i);
            }
            t->combos[k][digit] = packed;
            // Step to the next tuple: raise the rightmost entry still below its ceiling 64 - k + i
            // and restart those after it just above. With k = 2, {0, 63} becomes {1, 2}.
            int i = k - 1;
            while (i >= 0 && c[static_cast<std::size_t>(i)] == 64 - k + i) --i;
            if (i < 0) break;
            ++c[static_cast<std::size_t>(i)];
            for (int j = i + 1; j < k; ++j) c[static_cast<std::size_t>(j)] = c[static_cast<std::size_t>(j - 1)] + 1;
        }
    }
    return t;
}

// Never freed: probes running while the process exits must still find it.
const IndexTables& tables() {
    static const IndexTables* t = build().release();
    return *t;
}

// Numbers the position as seen through transform t. The caller must choose t so that the kings
// land on a canonical pair; otherwise the result is no_index.
std::uint64_t index_with(const Indexer& ix, int t, const std::uint8_t* sq) {
    const IndexTables& tb = tables();
    int wk = transform_square(t, sq[0]), bk = transform_square(t, sq[1]);
    int kk = tb.kk_index[ix.pawns][wk][bk];
    if (kk < 0) return no_index;
    Bitboard occ = bit(wk) | bit(bk);
    std::uint64_t index = static_cast<std::uint64_t>(kk);
    for (int g = 0; g < ix.group_count; ++g) {
        const Group& grp = ix.groups[static_cast<std::size_t>(g)];
        int s[max_group];
        for (int i = 0; i < grp.size; ++i) {
            int x = transform_square(t, sq[grp.first + i]);
            if (occ & bit(x)) return no_index;
            occ |= bit(x);
            if (ix.material.type[static_cast<std::size_t>(grp.first)] == pawn) {
                if (rank_of(x) == 0 || rank_of(x) == 7) return no_index;
                // Shift only after the overlap test, which needs real board squares; the digit
                // needs 0..47.
                x -= 8;
            }
            // insertion sort, groups hold at most three men
            int j = i;
            while (j > 0 && s[j - 1] > x) {
                s[j] = s[j - 1];
                --j;
            }
            s[j] = x;
        }
        std::uint64_t digit = 0;
        for (int i = 0; i < grp.size; ++i) digit += tb.binom[s[i]][i + 1];
        // The last group varies fastest. With king pair 5 and a single group of radix 64 holding
        // digit 10, the index is 5 * 64 + 10 = 330.
        index = index * ix.radix[static_cast<std::size_t>(g)] + digit;
    }
    return index;
}

}  // namespace

Indexer make_indexer(const Material& m) {
    const IndexTables& tb = tables();
    Indexer ix;
    ix.material = m;
    ix.pawns = has_pawns(m);
    std::vector<Group> g = groups_of(m);
    ix.group_count = static_cast<int>(g.size());
    ix.kk_count = ix.pawns ? pawn_kk : pawnless_kk;
    ix.size = ix.kk_count;
    for (std::size_t i = 0; i < g.size(); ++i) {
        ix.groups[i] = g[i];
        int n = m.type[static_cast<std::size_t>(g[i].first)] == pawn ? 48 : 64;
        ix.radix[i] = tb.binom[n][g[i].size];
        // One rook beside the kings gives 462 * 64 = 29568 positions per side, one pawn 1806 * 48
        // = 86688.
        ix.size *= ix.radix[i];
    }
    return ix;
}

std::uint64_t encode_index(const Indexer& ix, const std::uint8_t* sq) {
    int wk = sq[0], bk = sq[1];
    if (ix.pawns) return index_with(ix, file_of(wk) > 3 ? 1 : 0, sq);
    int t = 0;
    if (file_of(wk) > 3) t |= 1;
    if (rank_of(wk) > 3) t |= 2;
    int w = transform_square(t, wk);
    // A white king on g3 first mirrors to b3 (t = 1); rank 2 is above file 1, so the diagonal flip
    // is added and it lands on c2.
    if (rank_of(w) > file_of(w)) t |= 4;
    w = transform_square(t, wk);
    if (rank_of(w) == file_of(w)) {
        int b = transform_square(t, bk);
        if (rank_of(b) > file_of(b)) {
            t ^= 4;
        } else if (rank_of(b) == file_of(b)) {
            // Both kings on the diagonal: the mirror twin with the lower number
            // is the representative.
            std::uint64_t a = index_with(ix, t, sq), c = index_with(ix, t ^ 4, sq);
            // no_index is the largest 64-bit value, so min returns it only if both twins fail.
            return std::min(a, c);
        }
    }
    return index_with(ix, t, sq);
}

bool decode_index(const Indexer& ix, std::uint64_t index, std::uint8_t* sq) {
    const IndexTables& tb = tables();
    for (int g = ix.group_count - 1; g >= 0; --g) {
        const Group& grp = ix.groups[static_cast<std::size_t>(g)];
        std::uint64_t r = ix.radix[static_cast<std::size_t>(g)];
        std::uint32_t packed = tb.combos[grp.size][index % r];
        index /= r;
        int offset = ix.material.type[static_cast<std::size_t>(grp.first)] == pawn ? 8 : 0;
        for (int i = 0; i < grp.size; ++i)
            sq[grp.first + i] = static_cast<std::uint8_t>(((packed >> (8 * i)) & 0xff) + static_cast<std::uint32_t>(offset));
    }
    // What remains after removing the group digits is the king pair, so this catches indices past
    // the end. The group squares in sq are already written by then.
    if (index >= ix.kk_count) return false;
    sq[0] = tb.kk_squares[ix.pawns][index][0];
    sq[1] = tb.kk_squares[ix.pawns][index][1];
    Bitboard occ = 0;
    for (int i = 0; i < ix.material.count; ++i) {
        if (occ & bit(sq[i])) return false;
        occ |= bit(sq[i]);
    }
    return true;
}

int symmetry_count(const Indexer& ix, const std::uint8_t* sq) {
    if (ix.pawns) return 1;
    // The only symmetries fixing two distinct squares are the two diagonal
    // mirrors: transform 4 (a1-h8) and transform 7 (a8-h1).
    for (int t : {4, 7}) {
        if (transform_square(t, sq[0]) != sq[0] || transform_square(t, sq[1]) != sq[1]) continue;
        bool same = true;
        for (int g = 0; g < ix.group_count && same; ++g) {
            const Group& grp = ix.groups[static_cast<std::size_t>(g)];
            Bitboard a = 0, b = 0;
            for (int i = 0; i < grp.size; ++i) {
                // Compare as sets, because identical men may swap places under the mirror.
                a |= bit(sq[grp.first + i]);
                b |= bit(transform_square(t, sq[grp.first + i]));
            }
            same = a == b;
        }
        if (same) return 2;
    }
    return 1;
}

}  // namespace egbb
