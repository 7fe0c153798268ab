/*
 * Turns precomputed empty-board attack sets into the squares a piece reaches once other men stand
 * in the way.
 */
#include "board.hpp"


namespace egbb {

Bitboard piece_reach(int type, int from, Bitboard occ) {
    const AttackTables& a = attacks();
    if (type == king) return a.king[from];
    if (type == knight) return a.knight[from];
    Bitboard candidates = 0;
    if (type == rook || type == queen) candidates |= a.rook[from];
    if (type == bishop || type == queen) candidates |= a.bishop[from];
    Bitboard reach = 0;
    for (Bitboard b = candidates; b; b &= b - 1) {
        int to = __builtin_ctzll(b);
        // With a rook on a1 and a man on a3, a3 passes but a4 fails.
        if (!(a.between[from][to] & occ)) reach |= bit(to);
    }
    return reach;
}

}  // namespace egbb
