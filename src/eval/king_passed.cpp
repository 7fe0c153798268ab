// King safety (pressure on the king's neighbourhood, pawn shield and storm, open files near
// the king, tropism) and passed pawns (rank, support, blockade, kings, unstoppable races, pawn
// endings and pawns against a lone knight). Both read the finished attack maps.
#include "eval/eval_internal.h"

using namespace eval;

namespace {

// King safety: attack index points by the king's rank and file and by the shield's holes.
constexpr int king_rank_weight[8] = {0, 1, 2, 3, 3, 3, 3, 3};
constexpr int king_file_weight[8] = {1, 0, 2, 3, 3, 2, 0, 1};
constexpr int shield_hole_weight[8] = {0, 1, 3, 5, 2, 5, 5, 6};
// Attack index above which the king counts as under heavy attack.
constexpr int HEAVY_ATTACK = 8;
// Attacker bits in the king zone: the queen alone, and rooks or minors.
constexpr int QUEEN_BIT = 2, NOT_QUEEN_BITS = 0xFD, ROOK_OR_MINOR_BITS = 0x3C;

// Passed pawns.
constexpr int RACE_BONUS = 600;
constexpr int PAWN_BITS = 0xC0;

// Average of (file + 1) over the files of a set, rounded down; 0 for none.
struct CentreTable {
    int v[256];
};
constexpr CentreTable make_centre_table() {
    CentreTable t{};
    for (int set = 1; set < 256; ++set) {
        int sum = 0, count = 0;
        for (int f = 0; f < 8; ++f) {
            if (set & (1 << f)) {
                sum += f + 1;
                ++count;
            }
        }
        t.v[set] = sum / count;
    }
    return t;
}
constexpr CentreTable pawn_center_file = make_centre_table();

// Shield of the defender's king on a wing: `near` is the c- or f-file, `mid` the b- or
// g-file, `edge` the a- or h-file. Adds the missing-shield bits to holes.
template <int Def>
int shield(const SearchState& s, int near, int mid, int edge, int& holes) {
    constexpr int Att = 1 - Def;
    constexpr int own_pawn = code_of(Def, PAWN);
    const int* b = s.board;
    // Square of a file on the defender's relative rank (0 = own first rank).
    auto at = [b](int file, int rank) { return b[(Def == WHITE ? rank : 7 - rank) * 16 + file]; };
    int v = 0;
    if (at(near, 1) == own_pawn) v = 2;
    else if (at(near, 2) == own_pawn) v = 1;
    else if (at(near, 3) == own_pawn) v = 1;
    else holes |= 1;
    if (at(mid, 1) == own_pawn) v += 4;
    else if (at(mid, 2) == own_pawn) v += 2;
    else if (at(mid, 3) == own_pawn) v += 1;
    else holes |= 2;
    if (at(edge, 1) == own_pawn) v += 3;
    else if (at(edge, 2) == own_pawn) v += 2;
    else if (at(edge, 3) == own_pawn) v += 1;
    else holes |= 4;
    if (at(mid, 1) != own_pawn) {
        if (at(near, 1) != own_pawn) v -= 1;
        if (at(near, 2) != own_pawn) v -= 2;
        if (code_color[at(edge, 2)] == Att || code_color[at(near, 2)] == Att) v -= 2;
        if (at(mid, 1) == code_of(Def, BISHOP)) v += 1;
    }
    return v;
}

template <int Att>
int king_safety_of(SearchState& s) {
    constexpr int Def = 1 - Att;
    const uint8_t* attack = s.attack_map[Att];
    const uint8_t* defence = s.attack_map[Def];
    const int k = king_square(s, Def);
    const int kf = file_of(k);

    // 1. Pressure on the neighbourhood; squares only the king defends weigh more.
    int index = 0, seen = 0;
    for (int d : {1, -1, 16, -16, 17, -17, 15, -15}) {
        const int t = k + d;
        if (!on_board(t)) continue;
        const int a = attack[t];
        if (a == 0) continue;
        seen |= a;
        const bool king_only = defence[t] == 1;
        if ((a & QUEEN_BIT) == 0) index += king_only ? 2 : 1;
        else if ((a & NOT_QUEEN_BITS) == 0) index += king_only ? 3 : 2;
        else index += king_only ? 5 : 3;
    }
    const int forward = Def == WHITE ? 32 : -32;
    for (int d : {forward, forward + 1, forward - 1}) {
        if (on_board(k + d)) seen |= attack[k + d];
    }

    // 2. Structure: shield, storm and open files, while the attacker has material to use them.
    int structure = 0;
    if (s.piece_material[Att] > 14) {
        int sh = 0, holes = 0;
        if (kf <= 2) sh = shield<Def>(s, 2, 1, 0, holes);
        else if (kf >= 5) sh = shield<Def>(s, 5, 6, 7, holes);
        structure = -weights.shield * sh;

        const int king_rank = relative_rank(Def, k);
        if (std::abs(kf - file_of(king_square(s, Att))) > 2) {
            int ranks = 0;
            for (int f = kf - 1; f <= kf + 1; ++f) {
                int r = 7;
                const int pawns = f >= 0 && f <= 7 ? s.pawn_ranks[Att][f + 1] : 0;
                if (pawns != 0) {
                    // The storming pawn nearest the defender's back rank.
                    const int nearest = Def == WHITE ? lowest_bit(pawns) : 7 - highest_bit(pawns);
                    if (nearest > king_rank + 1) r = nearest;
                }
                ranks += r;
            }
            structure += weights.storm_base - weights.storm_rank * ranks;
        }

        if ((s.all_pawn_files & (1 << kf)) == 0) structure += weights.open_king_file;
        if (kf > 0 && (s.all_pawn_files & (1 << (kf - 1))) == 0) structure += weights.open_next_file;
        if (kf < 7 && (s.all_pawn_files & (1 << (kf + 1))) == 0) structure += weights.open_next_file;

        index += king_rank_weight[king_rank] + king_file_weight[kf] + shield_hole_weight[holes];
    }

    // 3. Damping when the attack lacks helpers or material.
    int tropism = s.tropism[Att];
    if (seen == QUEEN_BIT || s.piece_material[Att] < 15) {
        index /= 2;
        tropism /= 2;
    } else if ((seen & ROOK_OR_MINOR_BITS) == 0) {
        index = 3 * index / 4;
        tropism = 3 * tropism / 4;
    } else if (s.piece_material[Att] < 20) {
        index = 4 * index / 5;
        tropism = 4 * tropism / 5;
    }

    // 4. Heavy attack flag for the side-to-move bonus.
    if (index > HEAVY_ATTACK) {
        s.frame->eval_flags |= Def == WHITE ? EVAL_WHITE_KING_ATTACKED : EVAL_BLACK_KING_ATTACKED;
    }

    // 5. Scaled.
    const int scale = s.personality->king_safety_scale;
    return weights.king_attack[index] * scale / 100 + tropism * scale / 100 + structure * scale / 100;
}

// One side's passed pawns; best_race receives the fewest moves of an unstoppable pawn.
template <int Us>
int passed_side(SearchState& s, int& best_race) {
    constexpr int Them = 1 - Us;
    constexpr int up = Us == WHITE ? 16 : -16;
    const uint8_t* own = s.attack_map[Us];
    const uint8_t* enemy = s.attack_map[Them];
    const int* board = s.board;
    const int own_king = king_square(s, Us);
    const int enemy_king = king_square(s, Them);
    const int enemy_material = s.piece_material[Them];
    const int scale = s.personality->passed_pawn_scale;
    int total = 0;
    for (int files = s.passed_files[Us]; files != 0; files &= files - 1) {
        // 1. The most advanced pawn of the file.
        const int f = lowest_bit(files);
        const int ranks = s.pawn_ranks[Us][f + 1];
        const int p = (Us == WHITE ? highest_bit(ranks) : lowest_bit(ranks)) * 16 + f;
        const int r = relative_rank(Us, p);
        const int base = weights.passed_rank[r];
        const int front = p + up;
        int v = (own[front] & PAWN_BITS) ? 2 * base : base;

        // 2. Blockade or control of the square in front.
        if (board[front] == EMPTY) {
            if (own[front] < enemy[front]) v -= base / 4;
        } else {
            v -= base / 2;
        }

        // 3. Defended by a pawn, or attacked more than defended.
        if ((own[p] & PAWN_BITS) == 0) {
            if (own[p] < enemy[p]) v -= base / 6;
        } else {
            v += base / 4;
        }

        // 4. Kings: own king close, enemy king on far files.
        const int own_king_distance = distance(own_king, p);
        const int enemy_king_files = std::abs(file_of(enemy_king) - f);
        int value;
        if (enemy_material < 9) {
            value = base * (9 - own_king_distance) / 12 + v + base * enemy_king_files / 8;
            if (enemy_material == 0) {
                // Pawn race: moves to queen against the enemy king's distance to the square.
                int moves = 7 - r;
                if (s.side == Them) ++moves;
                for (int t = front; on_board(t); t += up) {
                    if (board[t] != EMPTY) ++moves;
                }
                if (r == 1 && board[front] == EMPTY && board[front + up] == EMPTY) --moves;
                const int promotion = (Us == WHITE ? 7 : 0) * 16 + f;
                if (moves < distance(enemy_king, promotion) && moves < best_race) best_race = moves;
                s.frame->eval_flags |= EVAL_NO_LAZY_BASE;
            }
        } else {
            value = base * (9 - own_king_distance) / 16 + base * enemy_king_files / 12 + v;
        }
        total += value * scale / 100;
    }
    return total;
}

// Pawns against a lone knight: the wider the pawns, the harder for the knight.
template <int Us>
int pawns_against_knight(const SearchState& s) {
    constexpr int Them = 1 - Us;
    if (s.pawn_count[Us] == 0 || s.piece_material[Them] != 3 || s.piece_count[code_of(Them, KNIGHT)] != 1)
        return 0;
    const int files = s.pawn_files[Us];
    const bool wide = highest_bit(files) - lowest_bit(files) > 2;
    return weights.pawns_vs_knight[(s.passed_files[Us] != 0) * 2 + wide];
}

}  // namespace

int king_safety(SearchState& s, int attacker) {
    return attacker == WHITE ? king_safety_of<WHITE>(s) : king_safety_of<BLACK>(s);
}

int passed_pawn_eval(SearchState& s) {
    int race[2] = {7, 7};
    int total[2];
    total[WHITE] = passed_side<WHITE>(s, race[WHITE]);
    total[BLACK] = passed_side<BLACK>(s, race[BLACK]);

    // 5. Unstoppable pawn that queens first.
    if (race[WHITE] < race[BLACK]) total[WHITE] += RACE_BONUS;
    else if (race[BLACK] < race[WHITE]) total[BLACK] += RACE_BONUS;

    // 6. Pawn endings (or a side without pieces): pawn majority and the king nearer the pawns.
    if (s.piece_material[WHITE] == 0 || s.piece_material[BLACK] == 0) {
        if (s.piece_material[WHITE] == 0 && s.piece_material[BLACK] == 0) {
            if (s.pawn_count[WHITE] > s.pawn_count[BLACK]) total[WHITE] += weights.pawn_majority;
            else if (s.pawn_count[BLACK] > s.pawn_count[WHITE]) total[BLACK] += weights.pawn_majority;
        }
        const int c = pawn_center_file.v[s.all_pawn_files];
        const int near_white = 7 - std::abs(c - file_of(king_square(s, WHITE)));
        const int near_black = 7 - std::abs(c - file_of(king_square(s, BLACK)));
        if (near_black < near_white) total[WHITE] += weights.king_activity[near_white - near_black];
        else total[BLACK] += weights.king_activity[near_black - near_white];
    }

    // 7. Pawns against a lone knight.
    total[WHITE] += pawns_against_knight<WHITE>(s);
    total[BLACK] += pawns_against_knight<BLACK>(s);
    return total[WHITE] - total[BLACK];
}
