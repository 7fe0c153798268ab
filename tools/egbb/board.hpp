// Board geometry for the bitbase code: squares, bitboards, attack tables and
// the board symmetries used by the index.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace egbb {

using Bitboard = std::uint64_t;

constexpr int white = 0;
constexpr int black = 1;

// Piece types in the order used everywhere for sorting men: stronger first.
enum PieceType : int { king = 0, queen = 1, rook = 2, bishop = 3, knight = 4, pawn = 5 };

constexpr int max_men = 5;  // kings included; the index and probe handle this many

constexpr Bitboard bit(int sq) { return Bitboard{1} << sq; }
constexpr int file_of(int sq) { return sq & 7; }
constexpr int rank_of(int sq) { return sq >> 3; }
constexpr int make_square(int file, int rank) { return rank * 8 + file; }

// Precomputed attack sets. Sliders use empty-board rays plus a between-table,
// which is cheap with at most five men on the board.
struct AttackTables {
    Bitboard king[64];
    Bitboard knight[64];
    Bitboard pawn[2][64];  // squares a pawn of the colour attacks
    Bitboard bishop[64];   // empty board
    Bitboard rook[64];     // empty board
    Bitboard between[64][64];  // squares strictly between two aligned squares
};

namespace detail {

constexpr AttackTables build_attack_tables() {
    constexpr int king_deltas[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    constexpr int knight_deltas[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};
    AttackTables t{};
    auto on_board = [](int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; };
    for (int sq = 0; sq < 64; ++sq) {
        const int f0 = file_of(sq), r0 = rank_of(sq);
        for (int d = 0; d < 8; ++d) {
            if (on_board(f0 + king_deltas[d][0], r0 + king_deltas[d][1]))
                t.king[sq] |= bit(make_square(f0 + king_deltas[d][0], r0 + king_deltas[d][1]));
            if (on_board(f0 + knight_deltas[d][0], r0 + knight_deltas[d][1]))
                t.knight[sq] |= bit(make_square(f0 + knight_deltas[d][0], r0 + knight_deltas[d][1]));
        }
        for (int df : {-1, 1}) {
            if (on_board(f0 + df, r0 + 1)) t.pawn[white][sq] |= bit(make_square(f0 + df, r0 + 1));
            if (on_board(f0 + df, r0 - 1)) t.pawn[black][sq] |= bit(make_square(f0 + df, r0 - 1));
        }
        for (int d = 0; d < 8; ++d) {
            const int df = king_deltas[d][0], dr = king_deltas[d][1];
            Bitboard ray = 0;
            for (int f = f0 + df, r = r0 + dr; on_board(f, r); f += df, r += dr) {
                t.between[sq][make_square(f, r)] = ray;
                ray |= bit(make_square(f, r));
            }
            if (df == 0 || dr == 0)
                t.rook[sq] |= ray;
            else
                t.bishop[sq] |= ray;
        }
    }
    return t;
}

}  // namespace detail

inline constexpr AttackTables attack_tables = detail::build_attack_tables();

inline const AttackTables& attacks() { return attack_tables; }

// Does a man of `type` and `color` on `from` attack `to`, given occupancy?
inline bool man_attacks(int type, int color, int from, int to, Bitboard occ) {
    const AttackTables& a = attack_tables;
    switch (type) {
        case king: return (a.king[from] & bit(to)) != 0;
        case knight: return (a.knight[from] & bit(to)) != 0;
        case pawn: return (a.pawn[color][from] & bit(to)) != 0;
        case bishop: return (a.bishop[from] & bit(to)) && !(a.between[from][to] & occ);
        case rook: return (a.rook[from] & bit(to)) && !(a.between[from][to] & occ);
        default: return ((a.rook[from] | a.bishop[from]) & bit(to)) && !(a.between[from][to] & occ);
    }
}

// Squares a non-pawn man of `type` on `from` reaches given occupancy
// (including occupied squares that block it).
Bitboard piece_reach(int type, int from, Bitboard occ);

// Board symmetries: bit 0 mirrors files, bit 1 mirrors ranks, bit 2 swaps
// file and rank (applied last). Transform 0 is the identity.
constexpr int compute_transform(int t, int sq) {
    int f = file_of(sq), r = rank_of(sq);
    if (t & 1) f = 7 - f;
    if (t & 2) r = 7 - r;
    return t & 4 ? make_square(r, f) : make_square(f, r);
}

struct TransformTable {
    std::uint8_t sq[8][64];
};

inline constexpr TransformTable transforms = [] {
    TransformTable t{};
    for (int k = 0; k < 8; ++k)
        for (int s = 0; s < 64; ++s) t.sq[k][s] = static_cast<std::uint8_t>(compute_transform(k, s));
    return t;
}();

inline int transform_square(int t, int sq) { return transforms.sq[t][sq]; }

}  // namespace egbb
