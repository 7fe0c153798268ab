// Evaluation driver: the evaluation hash, the fast part (material, fixed patterns, castling,
// king placement), the lazy shortcut, the scratch maps the expensive terms share, and the
// combination of all terms with the personality scales and the drawish-ending factors.
#include <cassert>
#include <cstring>

#include "eval/eval_internal.h"
#include "platform/platform.h"

using namespace eval;

namespace {

// Lazy evaluation after a queen capture: the positional swing of such a move is large, so
// the margin never drops below this.
constexpr int QUEEN_CAPTURE_LAZY_MARGIN = 300;

// Attack-map weight of a king on its neighbours.
constexpr int KING_MAP_WEIGHT = 1;

// Seventh-rank and open-file counts (rooks 2, queens 3 per man); counts beyond the tables need
// many promoted pieces and read the last entry.
constexpr int SEVENTH_MAX = 17;
constexpr int OPEN_FILE_MAX = 12;

// Relative rank from which a queen counts as out early.
constexpr int EARLY_QUEEN_RANK = 2;
// King placement: the shelter table while the enemy has its queen and more than this piece
// material; the centralisation table in the ending.
constexpr int KING_SHELTER_MATERIAL = 14;

// Fixed patterns, castling terms and king placement of one side, into score_acc[Us]. Written
// for White; Black reads every square mirrored (rank flipped) with the colours exchanged.
template <int Us>
int fast_terms(const SearchState& s) {
    constexpr int Them = 1 - Us;
    constexpr int OK = code_of(Us, KING), OQ = code_of(Us, QUEEN), OR = code_of(Us, ROOK);
    constexpr int OB = code_of(Us, BISHOP), ON = code_of(Us, KNIGHT), OP = code_of(Us, PAWN);
    constexpr int EP = code_of(Them, PAWN), EQ = code_of(Them, QUEEN);
    constexpr int KS = Us == WHITE ? CASTLE_WK : CASTLE_BK;
    constexpr int QS = Us == WHITE ? CASTLE_WQ : CASTLE_BQ;
    const EvalWeights& w = weights;
    const int* b = s.board;
    auto at = [b](int sq) { return b[Us == WHITE ? sq : sq ^ 0x70]; };
    int v = 0;

    // Bishop shut in on a7/h7 (or on b8/g8 behind an enemy pawn) by the b6/g6 pawn.
    if (at(B6) == EP && (at(A7) == OB || (at(B8) == OB && at(C7) == EP)))
        v -= at(C7) == EP ? w.bishop_trapped_shut : w.bishop_trapped;
    if (at(G6) == EP && (at(H7) == OB || (at(G8) == OB && at(F7) == EP)))
        v -= at(F7) == EP ? w.bishop_trapped_shut : w.bishop_trapped;
    // Knight caught in the enemy corner.
    if (at(A7) == ON && at(B7) == EP && at(C6) == EP) v -= w.knight_trapped;
    if (at(H7) == ON && at(G7) == EP && at(F6) == EP) v -= w.knight_trapped;
    // King that walked beside its rook instead of castling.
    if ((at(F1) == OK || at(G1) == OK) &&
        (at(H1) == OR || at(H2) == OR || at(G1) == OR || at(G2) == OR))
        v -= w.king_beside_rook;
    if ((at(C1) == OK || at(B1) == OK) &&
        (at(A1) == OR || at(A2) == OR || at(B1) == OR || at(B2) == OR))
        v -= w.king_beside_rook;
    // Bishop on a6/h6 that a pawn can shut in.
    if (at(A6) == OB && at(B5) == EP) v -= w.bishop_rim_shut;
    if (at(H6) == OB && at(G5) == EP) v -= w.bishop_rim_shut;
    // Knight in the far corner.
    if (at(A8) == ON && (at(A7) == EP || at(C7) == EP)) v -= w.knight_far_corner;
    if (at(H8) == ON && (at(H7) == EP || at(G7) == EP)) v -= w.knight_far_corner;
    // Centre pawn blocked on its home square.
    if (at(D2) == OP && at(D3) != EMPTY) v -= w.centre_pawn_blocked;
    if (at(E2) == OP && at(E3) != EMPTY) v -= w.centre_pawn_blocked;
    // Queen out early while castling is still to come.
    if ((s.castling & (KS | QS)) && s.piece_count[OQ] == 1 &&
        relative_rank(Us, s.piece_list[OQ]->square) >= EARLY_QUEEN_RANK)
        v -= w.queen_out_early;
    // Castling path cleared.
    if (s.castling & KS) {
        if (at(F1) == EMPTY && at(G1) == EMPTY) v += w.castle_path_kingside;
    } else if ((s.castling & QS) && at(B1) == EMPTY && at(C1) == EMPTY && at(D1) == EMPTY) {
        v += w.castle_path_queenside;
    }

    // King placement: shelter while the enemy queen is on, centralisation in the ending.
    const int k = diagram_index(relative_square(Us, king_square(s, Us)));
    if (s.piece_count[EQ] > 0 && s.piece_material[Them] > KING_SHELTER_MATERIAL) {
        v += w.king_middlegame_squares[k];
    } else if (s.piece_material[WHITE] + s.piece_material[BLACK] <= MIDDLEGAME_MATERIAL) {
        v += w.king_endgame_squares[k];
    }
    return v;
}

// Multiplies a White-view score by the factor of the side it favours (eighths, truncated).
inline int apply_win_scale(int score, const int win_scale[2]) {
    return score * (score > 0 ? win_scale[WHITE] : win_scale[BLACK]) / 8;
}

// Lazy evaluation needs an evaluated parent that was not itself lazy and no check on the last
// two moves (a check or its evasion swings the position far beyond the fast part).
bool lazy_allowed(const SearchState& s) {
    if (s.frame == &s.frames[0]) return false;   // no parent frame to build on
    const UndoRecord* last = record_at(s, s.history_len - 1);
    const UndoRecord* before = record_at(s, s.history_len - 2);
    if (last && last->check_state != CHECK_NONE) return false;
    if (before && before->check_state != CHECK_NONE) return false;
    return ((s.frame - 1)->eval_flags & EVAL_NO_LAZY_BASE) == 0;
}

// Steps 1-2 of the full evaluation: clear the scratch and enter the pawns.
void fill_pawn_scratch(SearchState& s) {
    // The whole map arrays are cleared (not only the board squares): a few hundred bytes, and
    // the off-board cells that knights and pawns write then never hold indeterminate values.
    std::memset(s.attack_cells, 0, sizeof s.attack_cells);
    std::memset(s.pawn_ranks, 0, sizeof s.pawn_ranks);
    s.pawn_files[WHITE] = s.pawn_files[BLACK] = 0;
    s.pawn_rank_set[WHITE] = s.pawn_rank_set[BLACK] = 0;
    uint8_t* white_map = s.attack_map[WHITE];
    for (const PieceNode* n = s.piece_list[WP]; n; n = n->next) {
        const int sq = n->square;
        white_map[sq + 17] += 64;
        white_map[sq + 15] += 64;
        s.pawn_ranks[WHITE][file_of(sq) + 1] |= 1 << rank_of(sq);
        s.pawn_rank_set[WHITE] |= 1 << rank_of(sq);
        s.pawn_files[WHITE] |= 1 << file_of(sq);
    }
    uint8_t* black_map = s.attack_map[BLACK];
    for (const PieceNode* n = s.piece_list[BP]; n; n = n->next) {
        const int sq = n->square;
        black_map[sq - 15] += 64;
        black_map[sq - 17] += 64;
        s.pawn_ranks[BLACK][file_of(sq) + 1] |= 1 << rank_of(sq);
        s.pawn_rank_set[BLACK] |= 1 << rank_of(sq);
        s.pawn_files[BLACK] |= 1 << file_of(sq);
    }
    s.all_pawn_files = s.pawn_files[WHITE] | s.pawn_files[BLACK];
}

void add_king_to_map(SearchState& s, int side) {
    uint8_t* map = s.attack_map[side];
    const int k = king_square(s, side);
    for (int d : {1, -1, 16, -16, 17, -17, 15, -15}) map[k + d] += KING_MAP_WEIGHT;
}

// The fast part: score_acc from material, patterns and king placement; returns F (White's
// view, win-scaled).
int fast_part(SearchState& s, int material, const int win_scale[2]) {
    s.score_acc[WHITE] = material + fast_terms<WHITE>(s);
    s.score_acc[BLACK] = fast_terms<BLACK>(s);
    return apply_win_scale(s.score_acc[WHITE] - s.score_acc[BLACK], win_scale);
}

// The expensive part: maps, pawns, pieces, passed pawns and king safety. Returns S (White's
// view, win-scaled). With Record, also fills the breakdown, and may pass by the pawn hash.
template <bool Record>
int full_part(SearchState& s, const int win_scale[2], EvalBreakdown* out, bool pawn_hash) {
    // 1-2. Scratch and pawn maps.
    fill_pawn_scratch(s);

    // 3. Pawn structure (a White-minus-Black value).
    const int pawns = Record && !pawn_hash ? pawn_eval_unhashed(s) : pawn_eval(s);
    s.score_acc[WHITE] += pawns;

    // 4. Pieces, into the maps and the accumulators.
    for (int side = 0; side < 2; ++side) {
        s.mobility[side] = s.seventh_count[side] = 0;
        s.open_file_count[side] = s.tropism[side] = 0;
    }
    piece_eval(s);

    // 5. Kings last, so that no piece term sees them in the maps.
    add_king_to_map(s, WHITE);
    add_king_to_map(s, BLACK);
    const int threats[2] = {threat_eval(s, WHITE), threat_eval(s, BLACK)};

    // 6. Totals with the personality scales.
    const Personality& p = *s.personality;
    int total[2];
    for (int side = 0; side < 2; ++side) {
        const int seventh = s.seventh_count[side] < SEVENTH_MAX ? s.seventh_count[side] : SEVENTH_MAX;
        const int open = s.open_file_count[side] < OPEN_FILE_MAX ? s.open_file_count[side] : OPEN_FILE_MAX;
        total[side] = s.score_acc[side] + s.mobility[side] * p.mobility_scale / 100 +
                      weights.seventh_rank[seventh] * p.rook_on_7th_scale / 100 +
                      weights.open_file[open] + threats[side];
    }
    const int passed = passed_pawn_eval(s);
    total[WHITE] += passed;

    // 7. King safety, for each king whose enemy keeps the queen and some material.
    int attack[2] = {0, 0};
    if (s.piece_count[BQ] > 0 && s.piece_material[BLACK] > 9) attack[BLACK] = king_safety(s, BLACK);
    if (s.piece_count[WQ] > 0 && s.piece_material[WHITE] > 9) attack[WHITE] = king_safety(s, WHITE);
    total[BLACK] += attack[BLACK];
    total[WHITE] += attack[WHITE];

    const int score = apply_win_scale(total[WHITE] - total[BLACK], win_scale);
    if constexpr (Record) {
        out->pawns = pawns;
        out->passed = passed;
        out->score = score;
        out->flags = s.frame->eval_flags;
        for (int side = 0; side < 2; ++side) {
            out->piece_acc[side] = s.score_acc[side];
            out->mobility[side] = s.mobility[side];
            out->seventh_count[side] = s.seventh_count[side];
            out->open_file_count[side] = s.open_file_count[side];
            out->tropism[side] = s.tropism[side];
            out->king_attack[side] = attack[side];
            out->threats[side] = threats[side];
            out->total[side] = total[side];
        }
    }
    return score;
}

// The evaluation hash key. The position key leaves out the side to move, and so can the
// entry, except where the evaluation depends on it: the pawn race, scored only while a side
// has no pieces.
constexpr uint64_t EVAL_SIDE_KEY = 0x9E3779B97F4A7C15ull;
inline uint64_t eval_key(const SearchState& s) {
    const bool race_possible = s.piece_material[WHITE] == 0 || s.piece_material[BLACK] == 0;
    return race_possible && s.side == BLACK ? s.key ^ EVAL_SIDE_KEY : s.key;
}

// Whether both scores fit the entry's 16-bit fields; the rare evaluation beyond them (a pile
// of promoted pieces under large scales) is simply not stored.
inline bool fits_entry(int score, int fast) {
    return score >= INT16_MIN && score <= INT16_MAX && fast >= INT16_MIN && fast <= INT16_MAX;
}

// Entry packing: score in bits 0-15, fast part in 16-31, flags in 32-47 (White's view).
inline uint64_t pack_eval(int score, int fast, int flags) {
    return uint64_t(uint16_t(score)) | uint64_t(uint16_t(fast)) << 16 |
           uint64_t(uint16_t(flags)) << 32;
}

}  // namespace

int tempo_bonus(const SearchState& s, int flags) {
    int bonus = 0;
    if (s.piece_material[s.side] > 3) bonus += weights.tempo;
    const int enemy_king_attacked =
        s.side == WHITE ? EVAL_BLACK_KING_ATTACKED : EVAL_WHITE_KING_ATTACKED;
    if (flags & enemy_king_attacked) bonus += weights.tempo_attack;
    return bonus;
}

void side_to_move_bonus(SearchState& s) {
    PlyFrame& f = *s.frame;
    f.eval_score += tempo_bonus(s, f.eval_flags);
}

int evaluate(SearchState& s, EvalMode mode) {
    // The tables exist from start-up on, and the result goes to the current frame.
    assert(eval_table && pawn_table && frame_is_current(s));
    PlyFrame& f = *s.frame;
    const bool black = s.side == BLACK;

    // 1. Fresh flags and factors.
    f.eval_flags = 0;
    int win_scale[2] = {8, 8};

    // 2. Evaluation hash. Entries are written by all threads without a lock; the key is kept
    // xor the data, so an entry torn by a concurrent store simply fails to match.
    eval_probes.increment();
    const uint64_t key = eval_key(s);
    EvalHashEntry& entry = eval_table[key & eval_mask];
    const uint64_t data = entry.data.load(std::memory_order_relaxed);
    const uint64_t check = entry.check.load(std::memory_order_relaxed);
    if ((check ^ data) == key) {
        eval_hits.increment();
        ++s.eval_count;
        f.eval_flags = int((data >> 32) & 0xFFFF);
        const int score = int16_t(data & 0xFFFF);
        const int fast = int16_t((data >> 16) & 0xFFFF);
        f.eval_score = black ? -score : score;
        f.eval_fast = black ? -fast : fast;
        // A fresh search object that meets a stored entry first still needs a phase record
        // for the search's margins.
        if (!s.personality) s.personality = &personalities[0];
        side_to_move_bonus(s);
        return f.eval_score;
    }

    // 3. Material; recognised endings are final.
    int material;
    if (material_eval(s, material, win_scale)) {
        ++s.eval_count;
        f.eval_score = f.eval_fast = black ? -material : material;
        side_to_move_bonus(s);
        return f.eval_score;
    }

    // 4-5. Fast part.
    const int fast = fast_part(s, material, win_scale);
    f.eval_fast = black ? -fast : fast;

    // 6. Lazy shortcut: the parent's positional part (seen from the other side, so turned
    // around) added to this node's fast part.
    if (mode != EVAL_FULL && lazy_allowed(s)) {
        const PlyFrame& parent = *(s.frame - 1);
        const int lazy = parent.eval_fast - parent.eval_score + f.eval_fast;
        bool take = mode == EVAL_LAZY;
        if (!take) {
            int margin = s.personality->lazy_margin;
            const UndoRecord* last = record_at(s, s.history_len - 1);
            if (last && code_kind[move_captured(last->move)] == QUEEN &&
                margin < QUEEN_CAPTURE_LAZY_MARGIN + 1)
                margin = QUEEN_CAPTURE_LAZY_MARGIN;
            take = lazy - margin > f.beta || lazy + margin < f.alpha;
        }
        if (take) {
            f.eval_score = lazy;
            f.eval_flags |= EVAL_NO_LAZY_BASE;
            ++s.lazy_count;
            side_to_move_bonus(s);
            return f.eval_score;
        }
    }

    // 7. Full evaluation, stored in White's view before the side-to-move bonus.
    const int score = full_part<false>(s, win_scale, nullptr, true);
    ++s.eval_count;
    f.eval_score = black ? -score : score;
    if (fits_entry(score, fast)) {
        const uint64_t packed = pack_eval(score, fast, f.eval_flags);
        entry.check.store(key ^ packed, std::memory_order_relaxed);
        entry.data.store(packed, std::memory_order_relaxed);
    }
    side_to_move_bonus(s);
    return f.eval_score;
}

void evaluate_breakdown(SearchState& s, EvalBreakdown& out, bool pawn_hash) {
    out = EvalBreakdown{};
    s.frame->eval_flags = 0;
    out.win_scale[WHITE] = out.win_scale[BLACK] = 8;
    out.recognised = material_eval(s, out.material, out.win_scale);
    if (out.recognised) {
        out.score = out.material;
        out.tempo = tempo_bonus(s, 0);
        return;
    }
    out.fast = fast_part(s, out.material, out.win_scale);
    out.fast_acc[WHITE] = s.score_acc[WHITE];
    out.fast_acc[BLACK] = s.score_acc[BLACK];
    full_part<true>(s, out.win_scale, &out, pawn_hash);
    out.tempo = tempo_bonus(s, out.flags);
}
