// Piece activity: one walk per ray and man fills the attack maps, measures mobility (all and
// safe squares), finds x-ray batteries, pins and skewers, and then the per-kind terms follow:
// nearly trapped men, outposts, rooks on open files, on the seventh rank and behind passed
// pawns, connected rooks, and nearness to the enemy king (tropism, read by king safety). Once
// the maps are complete, threats: men attacked by cheaper men or left undefended.
//
// The visiting order matters: each man's safe-square test reads the enemy map with the enemy's
// pawns and the enemy men of the kinds visited before its own (knights, bishops, rooks, queens
// in turn). Both colours of a kind read the same: Black's men read White's map as it stood
// before White's men of their kind entered it, so that the evaluation stays colour-symmetric
// where weights of one kind add up past their bits (two queens, four rooks or minors on one
// square).
// GCC would add a second copy of each ray walk for a step of one; the copies cost a test per
// ray and instruction-cache room, and only the rook's sideways rays take that step.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-version-loops-for-strides")
#endif
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eval/eval_internal.h"

using namespace eval;

namespace {

// Attack-map weights (bit fields: pawns 6-7, minors 4-5, rooks and x-rays 2-3, queens 1).
constexpr int MINOR_WEIGHT = 16, ROOK_WEIGHT = 4, QUEEN_WEIGHT = 2, QUEEN_XRAY_WEIGHT = 4;
// Enemy map bits that make a square unsafe for each kind. They are the top bits of the byte,
// so a square is safe exactly when its enemy map value is below the lowest of them.
constexpr int MINOR_UNSAFE = 0xC0, ROOK_UNSAFE = 0xF0, QUEEN_UNSAFE = 0xFC;
constexpr int safe_below(int unsafe_bits) { return 256 - unsafe_bits; }
constexpr bool top_bits_only(int bits) { return ((~bits & 0xFF) & ((~bits & 0xFF) + 1)) == 0; }
static_assert(top_bits_only(MINOR_UNSAFE) && top_bits_only(ROOK_UNSAFE) && top_bits_only(QUEEN_UNSAFE));
// Rook bits at a rook's own square: another rook (or battery) already defends it.
constexpr int ROOK_BITS = 0x0C;

constexpr int ENDGAME_MATERIAL = 29;

// Threats, by the kind of the man attacked (king, queen, rook, bishop, knight): attacked by a
// pawn, by a minor (rooks and queens only), or attacked and not defended at all. The
// static score cannot see which side moves next, so these are modest: one such man is
// usually saved, two at once (a fork) usually are not.
constexpr int threat_by_pawn[6] = {0, 0, 50, 40, 30, 30};
constexpr int threat_by_minor[6] = {0, 0, 25, 20, 0, 0};
constexpr int threat_hanging[6] = {0, 0, 15, 15, 15, 15};
constexpr int PAWN_ATTACK_BITS = 0xC0, MINOR_ATTACK_BITS = 0x30;
// Mobility weights are in sixteenths.
constexpr int MOBILITY_UNIT = 16;

// Worth of one reachable square, by 0x88 square (the same for both sides).
constexpr int mobility_diagram[64] = {
    1, 1, 1, 1, 1, 1, 1, 1,
    1, 2, 2, 2, 2, 2, 2, 1,
    1, 2, 3, 3, 3, 3, 2, 1,
    1, 2, 3, 4, 4, 3, 2, 1,
    1, 2, 3, 4, 4, 3, 2, 1,
    1, 2, 3, 3, 3, 3, 2, 1,
    1, 2, 2, 2, 2, 2, 2, 1,
    1, 1, 1, 1, 1, 1, 1, 1,
};
constexpr SquareTable mobility_weight = from_diagram(mobility_diagram);

// The same worth with a one in bit 16, so that one sum gives both the worth of the safe
// squares (low half) and their number (high half).
constexpr int SAFE_COUNT_SHIFT = 16;
constexpr auto mobility_packed = [] {
    std::array<uint32_t, 128> t{};
    for (int sq = 0; sq < 128; ++sq) {
        if ((sq & 0x88) == 0) t[sq] = uint32_t(mobility_weight.v[sq]) | 1u << SAFE_COUNT_SHIFT;
    }
    return t;
}();

// The slider walks index with pointer-sized steps and squares: the index then needs no
// widened copy beside it, and the walk keeps all it needs in registers.
constexpr int knight_steps[8] = {33, 31, 18, 14, -14, -18, -31, -33};
constexpr int bishop_steps[4] = {17, -17, 15, -15};
constexpr int rook_steps[4] = {16, -16, 1, -1};

// Reachable-square sums of one man: mobility_packed summed over all reached empty squares and
// over the safe ones. A queen reaches at most 27 squares, far below the half-word.
struct Reach {
    uint32_t all_packed = 0;
    uint32_t safe_packed = 0;
    int all() const { return int(all_packed & 0xFFFF); }
    int safe() const { return int(safe_packed & 0xFFFF); }
    int safe_count() const { return int(safe_packed >> SAFE_COUNT_SHIFT); }
};

// Empty square reached: counts for mobility, and as safe when the enemy map allows it.
inline void count_square(Reach& m, std::ptrdiff_t t, const uint8_t* enemy, int unsafe_bits) {
    const uint32_t p = mobility_packed[t];
    // Without a branch: whether a square is safe follows no pattern the processor could learn.
    const uint32_t safe_mask = -uint32_t(enemy[t] < safe_below(unsafe_bits));
    m.all_packed += p;
    m.safe_packed += p & safe_mask;
}

// Knights, bishops and rooks with at most one safe square are nearly trapped.
inline int trapped_minor_or_rook(int safe_count, int r) {
    if (safe_count == 0) return -(5 + 5 * r);
    if (safe_count == 1) return -(5 * r + 5) / 2;
    return 0;
}

// Outpost bonus of a minor with table value o on sq (o != 0).
inline int outpost_value(int side, int sq) {
    return weights.outpost_squares[diagram_index(relative_square(side, sq))];
}

template <int Us>
int outpost_bonus(const SearchState& s, int sq, int o) {
    constexpr int Them = 1 - Us;
    constexpr int own_pawn = code_of(Us, PAWN);
    const int f = file_of(sq);
    const int ahead = ranks_ahead(Us, rank_of(sq));
    const int* enemy_ranks = s.pawn_ranks[Them];
    int v = o;
    if (((enemy_ranks[f] | enemy_ranks[f + 2]) & ahead) == 0) {
        // No enemy pawn can ever chase it away.
        v += o;
        const int behind = Us == WHITE ? -16 : 16;
        const int supporters = (s.board[sq + behind - 1] == own_pawn) + (s.board[sq + behind + 1] == own_pawn);
        if ((enemy_ranks[f + 1] & ahead) == 0) {
            v += o * supporters;
        } else if (supporters > 0) {
            v += o;
        }
    }
    return v;
}

template <int Us>
void knights(SearchState& s, const uint8_t* enemy) {
    constexpr int Them = 1 - Us;
    uint8_t* own = s.attack_map[Us];
    const int enemy_king = king_square(s, Them);
    for (const PieceNode* n = s.piece_list[code_of(Us, KNIGHT)]; n; n = n->next) {
        const int sq = n->square;
        const int r = relative_rank(Us, sq);
        Reach m;
        // Targets off the board get their map addition too (the maps have room for them).
        for (int d : knight_steps) {
            const int t = sq + d;
            own[t] += MINOR_WEIGHT;
            if (s.board[t] == EMPTY) count_square(m, t, enemy, MINOR_UNSAFE);
        }
        s.mobility[Us] += (weights.knight_mobility_all * m.all() + weights.knight_mobility_safe * m.safe()) /
                              MOBILITY_UNIT +
                          trapped_minor_or_rook(m.safe_count(), r);
        const int o = outpost_value(Us, sq);
        if (o != 0) s.score_acc[Us] += outpost_bonus<Us>(s, sq, o);
        s.tropism[Us] += weights.tropism_distance[distance(sq, enemy_king)];
    }
}

template <int Us>
void bishops(SearchState& s, const uint8_t* enemy) {
    constexpr int Them = 1 - Us;
    constexpr int OQ = code_of(Us, QUEEN), OP = code_of(Us, PAWN);
    constexpr int EK = code_of(Them, KING), EQ = code_of(Them, QUEEN), ER = code_of(Them, ROOK);
    constexpr int EN = code_of(Them, KNIGHT), EP = code_of(Them, PAWN);
    uint8_t* own = s.attack_map[Us];
    const int* board = s.board;
    const int enemy_king = king_square(s, Them);
    for (const PieceNode* n = s.piece_list[code_of(Us, BISHOP)]; n; n = n->next) {
        const int sq = n->square;
        const int r = relative_rank(Us, sq);
        Reach m;
        for (const std::ptrdiff_t d : bishop_steps) {
            std::ptrdiff_t t = sq + d;
            while (board[t] == EMPTY) {
                own[t] += MINOR_WEIGHT;
                count_square(m, t, enemy, MINOR_UNSAFE);
                t += d;
            }
            const int c = board[t];
            if (c == OFFBOARD) continue;
            own[t] += MINOR_WEIGHT;
            if (c == OQ) {
                // Battery: the bishop sees on through its own queen.
                for (t += d; board[t] == EMPTY; t += d) own[t] += MINOR_WEIGHT;
            } else if (c == EN || c == ER || c == EQ) {
                for (t += d; board[t] == EMPTY; t += d) {
                }
                if (board[t] == EK || board[t] == EQ || board[t] == ER) s.score_acc[Them] -= weights.pin;
            }
        }
        s.mobility[Us] += (weights.bishop_mobility_all * m.all() + weights.bishop_mobility_safe * m.safe()) /
                              MOBILITY_UNIT +
                          trapped_minor_or_rook(m.safe_count(), r);

        // Bishop on the rim, blocked by its own pawn or hemmed in by an enemy pawn behind.
        const int up = Us == WHITE ? 16 : -16;
        if (file_of(sq) == 0) {
            if (board[sq + up + 1] == OP) s.score_acc[Us] -= weights.bishop_rim;
            if (board[sq - up + 1] == EP) s.score_acc[Us] -= weights.bishop_rim;
        } else if (file_of(sq) == 7) {
            if (board[sq + up - 1] == OP) s.score_acc[Us] -= weights.bishop_rim;
            if (board[sq - up - 1] == EP) s.score_acc[Us] -= weights.bishop_rim;
        }

        const int o = outpost_value(Us, sq) / 2;
        if (o != 0) s.score_acc[Us] += outpost_bonus<Us>(s, sq, o);
        s.tropism[Us] += weights.tropism_distance[distance(sq, enemy_king)];
    }
}

template <int Us>
void rooks(SearchState& s, const uint8_t* enemy) {
    constexpr int Them = 1 - Us;
    constexpr int OQ = code_of(Us, QUEEN), OR = code_of(Us, ROOK);
    constexpr int EK = code_of(Them, KING), EQ = code_of(Them, QUEEN), EB = code_of(Them, BISHOP);
    constexpr int EN = code_of(Them, KNIGHT);
    uint8_t* own = s.attack_map[Us];
    const int* board = s.board;
    const int enemy_king = king_square(s, Them);
    const int enemy_king_rank = relative_rank(Us, enemy_king);
    const bool enemy_pawn_on_seventh = (s.pawn_rank_set[Them] & (1 << (Us == WHITE ? 6 : 1))) != 0;
    const bool ending = s.piece_material[WHITE] + s.piece_material[BLACK] < ENDGAME_MATERIAL;
    const int enemy_pawn_ranks = s.pawn_rank_set[Them];
    for (const PieceNode* n = s.piece_list[OR]; n; n = n->next) {
        const int sq = n->square;
        const int f = file_of(sq);
        const int r = relative_rank(Us, sq);
        Reach m;
        for (const std::ptrdiff_t d : rook_steps) {
            std::ptrdiff_t t = sq + d;
            while (board[t] == EMPTY) {
                own[t] += ROOK_WEIGHT;
                count_square(m, t, enemy, ROOK_UNSAFE);
                t += d;
            }
            const int c = board[t];
            if (c == OFFBOARD) continue;
            own[t] += ROOK_WEIGHT;
            if (c == OQ || c == OR) {
                for (t += d; board[t] == EMPTY; t += d) own[t] += ROOK_WEIGHT;
            } else if (c == EQ || c == EB || c == EN) {
                for (t += d; board[t] == EMPTY; t += d) {
                }
                if (board[t] == EK || board[t] == EQ) s.score_acc[Them] -= weights.pin;
            }
        }
        s.mobility[Us] += (weights.rook_mobility_all * m.all() + weights.rook_mobility_safe * m.safe()) /
                              MOBILITY_UNIT +
                          trapped_minor_or_rook(m.safe_count(), r);

        // Seventh rank (king cut off or pawns to eat), else the rank of the rearmost enemy
        // pawns in the ending.
        if (r >= 6 && (enemy_king_rank >= r || enemy_pawn_on_seventh)) {
            s.seventh_count[Us] += 2;
        } else if (ending && enemy_pawn_ranks != 0 &&
                   rank_of(sq) == (Us == WHITE ? highest_bit(enemy_pawn_ranks) : lowest_bit(enemy_pawn_ranks))) {
            s.score_acc[Us] += weights.rook_on_pawn_rank;
        }

        // Open and half-open files, pointing at the enemy king.
        const int file_bonus = weights.tropism_file[file_distance(sq, enemy_king)];
        const int near_bonus = weights.tropism_distance[distance(sq, enemy_king)];
        if ((s.all_pawn_files & (1 << f)) == 0) {
            s.open_file_count[Us] += 2;
            s.tropism[Us] += file_bonus + near_bonus;
        } else {
            s.tropism[Us] += near_bonus;
            if ((s.pawn_files[Us] & (1 << f)) == 0) {
                s.open_file_count[Us] += 1;
                s.tropism[Us] += file_bonus;
            }
        }

        // Behind a passed pawn, own or enemy.
        const int own_ranks = s.pawn_ranks[Us][f + 1];
        const int enemy_ranks = s.pawn_ranks[Them][f + 1];
        if (s.passed_files[Us] & (1 << f)) {
            const bool behind = Us == WHITE ? rank_of(sq) < highest_bit(own_ranks)
                                            : rank_of(sq) > lowest_bit(own_ranks);
            if (behind) s.score_acc[Us] += weights.rook_behind_passer;
        }
        if (s.passed_files[Them] & (1 << f)) {
            const bool behind = Us == WHITE ? rank_of(sq) > lowest_bit(enemy_ranks)
                                            : rank_of(sq) < highest_bit(enemy_ranks);
            if (behind) s.score_acc[Us] += weights.rook_behind_passer;
        }

        // Defended by a rook visited earlier.
        if (own[sq] & ROOK_BITS) s.score_acc[Us] += weights.connected_rooks;
    }
}

// One queen's rays of one line type (orthogonal or diagonal): maps, mobility, batteries with
// the own slider of that type, and pins of an enemy man against the enemy king.
template <int Us, bool Orthogonal>
void queen_rays(SearchState& s, int sq, Reach& m, const uint8_t* enemy) {
    constexpr int Them = 1 - Us;
    constexpr int OQ = code_of(Us, QUEEN);
    constexpr int OWN_SLIDER = code_of(Us, Orthogonal ? ROOK : BISHOP);
    constexpr int EK = code_of(Them, KING), EN = code_of(Them, KNIGHT);
    constexpr int ENEMY_OTHER_SLIDER = code_of(Them, Orthogonal ? BISHOP : ROOK);
    uint8_t* own = s.attack_map[Us];
    const int* board = s.board;
    for (const std::ptrdiff_t d : Orthogonal ? rook_steps : bishop_steps) {
        std::ptrdiff_t t = sq + d;
        while (board[t] == EMPTY) {
            own[t] += QUEEN_WEIGHT;
            count_square(m, t, enemy, QUEEN_UNSAFE);
            t += d;
        }
        const int c = board[t];
        if (c == OFFBOARD) continue;
        own[t] += QUEEN_WEIGHT;
        if (c == OQ || c == OWN_SLIDER) {
            for (t += d; board[t] == EMPTY; t += d) own[t] += QUEEN_XRAY_WEIGHT;
        } else if (c == EN || c == ENEMY_OTHER_SLIDER) {
            for (t += d; board[t] == EMPTY; t += d) {
            }
            if (board[t] == EK) s.score_acc[Them] -= weights.pin;
        }
    }
}

template <int Us>
void queens(SearchState& s, const uint8_t* enemy) {
    constexpr int Them = 1 - Us;
    constexpr int OQ = code_of(Us, QUEEN);
    const int enemy_king = king_square(s, Them);
    const int enemy_king_rank = relative_rank(Us, enemy_king);
    const bool enemy_pawn_on_seventh = (s.pawn_rank_set[Them] & (1 << (Us == WHITE ? 6 : 1))) != 0;
    for (const PieceNode* n = s.piece_list[OQ]; n; n = n->next) {
        const int sq = n->square;
        const int r = relative_rank(Us, sq);
        Reach m;
        // Each line type in a loop of its own: its pieces to look for are then constants.
        queen_rays<Us, true>(s, sq, m, enemy);
        queen_rays<Us, false>(s, sq, m, enemy);
        s.mobility[Us] += (weights.queen_mobility_all * m.all() + weights.queen_mobility_safe * m.safe()) /
                          MOBILITY_UNIT;
        if (m.safe_count() == 0) {
            s.mobility[Us] -= 10 + 10 * r;
        } else if (m.safe_count() == 1) {
            s.mobility[Us] -= 5 + 5 * r;
        } else if (m.safe_count() == 2) {
            s.mobility[Us] -= (5 * r + 5) / 2;
        }
        if (r >= 6 && (enemy_king_rank >= r || enemy_pawn_on_seventh)) s.seventh_count[Us] += 3;
        s.tropism[Us] += weights.tropism_distance[distance(sq, enemy_king)];
    }
}

// Us's threats against Them's pieces, read from the finished maps (kings included).
template <int Us>
int threats_of(const SearchState& s) {
    constexpr int Them = 1 - Us;
    const uint8_t* own = s.attack_map[Us];
    const uint8_t* enemy = s.attack_map[Them];
    int v = 0;
    for (int kind = QUEEN; kind <= KNIGHT; ++kind) {
        for (const PieceNode* n = s.piece_list[code_of(Them, kind)]; n; n = n->next) {
            const int a = own[n->square];
            if (a == 0) continue;
            if (a & PAWN_ATTACK_BITS) v += threat_by_pawn[kind];
            else if (a & MINOR_ATTACK_BITS && threat_by_minor[kind]) v += threat_by_minor[kind];
            else if (enemy[n->square] == 0) v += threat_hanging[kind];
        }
    }
    return v;
}

}  // namespace

int threat_eval(const SearchState& s, int side) {
    return side == WHITE ? threats_of<WHITE>(s) : threats_of<BLACK>(s);
}

void piece_eval(SearchState& s) {
    // Black's men of a kind read White's map as it stood before White's men of that kind
    // entered it. A copy is needed only when Black has such men and White's additions could
    // change the bits they test. Each man adds its weight at most once to a square, and a
    // kind's unsafe bits lie above the field its weight adds into, which holds nothing of
    // White's but the knights' weight (minors share a field): a change needs a carry out of
    // that field, four minors or four rooks on one square. A queen's x-ray weight lands in the
    // queens' unsafe bits, so queens are always copied for.
    uint8_t before[ATTACK_MAP_CELLS];
    auto white_map_before = [&s, &before](int black_code, bool may_change) -> const uint8_t* {
        if (!may_change || !s.piece_list[black_code]) return s.attack_map[WHITE];
        std::memcpy(before, s.attack_cells[WHITE], sizeof before);
        return before + ATTACK_MAP_ORIGIN;
    };
    constexpr int CARRY_COUNT = 4;
    const int* count = s.piece_count;
    const uint8_t* white_map = white_map_before(BN, count[WN] >= CARRY_COUNT);
    knights<WHITE>(s, s.attack_map[BLACK]);
    knights<BLACK>(s, white_map);
    white_map = white_map_before(BB, count[WN] + count[WB] >= CARRY_COUNT);
    bishops<WHITE>(s, s.attack_map[BLACK]);
    bishops<BLACK>(s, white_map);
    white_map = white_map_before(BR, count[WR] >= CARRY_COUNT);
    rooks<WHITE>(s, s.attack_map[BLACK]);
    rooks<BLACK>(s, white_map);
    white_map = white_map_before(BQ, count[WQ] > 0);
    queens<WHITE>(s, s.attack_map[BLACK]);
    queens<BLACK>(s, white_map);
}
