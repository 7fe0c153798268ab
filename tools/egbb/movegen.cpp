/*
 * Generates legal moves for positions held as one square per slot of a Material. generate_moves
 * builds candidates from the attack tables and passes them through leaves_king_safe, which replays
 * the move on a copy and asks square_attacked about the mover's king. En passant stays outside
 * that list: en_passant_captures answers it separately for a pawn that has just made a double
 * step. apply_internal then produces the new squares for moves that keep the ending.
 */
#include "movegen.hpp"

namespace egbb {

Bitboard occupancy(const Material& m, const std::uint8_t* sq) {
    Bitboard occ = 0;
    for (int i = 0; i < m.count; ++i) occ |= bit(sq[i]);
    return occ;
}

// occ comes from the caller and may differ from sq, which lets leaves_king_safe test a position
// after a capture. skip_slot names the captured man, whose square is still in sq; -1 skips nobody.
bool square_attacked(const Material& m, const std::uint8_t* sq, Bitboard occ, int target, int by, int skip_slot) {
    for (int i = 0; i < m.count; ++i)
        if (m.color[i] == by && i != skip_slot && man_attacks(m.type[i], by, sq[i], target, occ)) return true;
    return false;
}

bool in_check(const Material& m, const std::uint8_t* sq, int color) {
    // The kings sit in slots 0 and 1, so a colour is also the slot of its king.
    return square_attacked(m, sq, occupancy(m, sq), sq[color], color ^ 1, -1);
}

namespace {

int slot_on(const Material& m, const std::uint8_t* sq, int s) {
    for (int i = 0; i < m.count; ++i)
        if (sq[i] == s) return i;
    return -1;
}

// Is the mover's king safe after moving `slot` from..to, capturing `victim`?
bool leaves_king_safe(const Material& m, const std::uint8_t* sq, Bitboard occ, int slot, int to, int victim,
                      int victim_sq) {
    std::uint8_t after[max_men];
    for (int i = 0; i < m.count; ++i) after[i] = sq[i];
    after[slot] = static_cast<std::uint8_t>(to);
    // bit(to) is added last because in an ordinary capture victim_sq equals to, and clearing the
    // victim would otherwise empty the square just entered.
    Bitboard o = (occ & ~bit(sq[slot]) & ~(victim >= 0 ? bit(victim_sq) : 0)) | bit(to);
    int color = m.color[slot];
    // after[color] is the king's new square when the king itself moved.
    return !square_attacked(m, after, o, after[color], color ^ 1, victim);
}

}  // namespace

int generate_moves(const Material& m, const std::uint8_t* sq, int stm, Move* out) {
    Bitboard occ = occupancy(m, sq), own = 0;
    for (int i = 0; i < m.count; ++i)
        if (m.color[i] == stm) own |= bit(sq[i]);
    int n = 0;
    auto add = [&](int slot, int to, int victim, int promo, bool dbl) {
        if (!leaves_king_safe(m, sq, occ, slot, to, victim, to)) return;
        out[n++] = Move{static_cast<std::uint8_t>(slot), sq[slot], static_cast<std::uint8_t>(to),
                        static_cast<std::int8_t>(victim), static_cast<std::uint8_t>(promo), dbl};
    };
    auto add_pawn = [&](int slot, int to, int victim) {
        if (rank_of(to) == 0 || rank_of(to) == 7)
            for (int p = queen; p <= knight; ++p) add(slot, to, victim, p, false);
        else
            add(slot, to, victim, 0, false);
    };
    for (int i = 0; i < m.count; ++i) {
        if (m.color[i] != stm) continue;
        int from = sq[i];
        if (m.type[i] == pawn) {
            int fwd = stm == white ? 8 : -8;
            int to = from + fwd;
            if (!(occ & bit(to))) {
                // A white pawn on square 12 tries 20, and 28 only if 20 was empty too. The double
                // step skips add_pawn, as it cannot reach the last rank.
                add_pawn(i, to, -1);
                int home = stm == white ? 1 : 6;
                if (rank_of(from) == home && !(occ & bit(to + fwd))) add(i, to + fwd, -1, 0, true);
            }
            // Masking with occ leaves just squares holding enemy men, so an en-passant capture
            // does not appear here.
            for (Bitboard b = attacks().pawn[stm][from] & occ & ~own; b; b &= b - 1) {
                int t = __builtin_ctzll(b);
                int v = slot_on(m, sq, t);
                if (m.type[v] != king) add_pawn(i, t, v);
            }
        } else {
            for (Bitboard b = piece_reach(m.type[i], from, occ) & ~own; b; b &= b - 1) {
                int t = __builtin_ctzll(b);
                int v = (occ & bit(t)) ? slot_on(m, sq, t) : -1;
                if (v >= 0 && m.type[v] == king) continue;
                add(i, t, v, 0, false);
            }
        }
    }
    return n;
}

// Reads just the slot and the target square, so a victim or a promotion would not show in the
// result. Both arrays must hold max_men entries.
void apply_internal(const std::uint8_t* sq, const Move& mv, std::uint8_t* out) {
    for (int i = 0; i < max_men; ++i) out[i] = sq[i];
    out[mv.slot] = mv.to;
}

// For White capturing a pawn on 36 the target is 44. The victim's square differs from the target,
// so leaves_king_safe gets both and sees a line opened by two men leaving the same rank. slots
// receives slot numbers, at most two, one per neighbouring file.
int en_passant_captures(const Material& m, const std::uint8_t* sq, int stm, int pawn_sq, int* slots) {
    int n = 0;
    int target = pawn_sq + (stm == white ? 8 : -8);  // square the pawn skipped
    int victim = slot_on(m, sq, pawn_sq);
    Bitboard occ = occupancy(m, sq);
    for (int i = 0; i < m.count; ++i) {
        if (m.color[i] != stm || m.type[i] != pawn) continue;
        if (rank_of(sq[i]) != rank_of(pawn_sq) || (file_of(sq[i]) - file_of(pawn_sq)) * (file_of(sq[i]) - file_of(pawn_sq)) != 1)
            continue;
        if (!leaves_king_safe(m, sq, occ, i, target, victim, pawn_sq)) continue;
        slots[n++] = i;
    }
    return n;
}

}  // namespace egbb
