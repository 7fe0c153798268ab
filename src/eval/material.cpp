// Material balance: the game phase and its personality, the drawish-ending factors, the
// endings against a bare king, the material score with its imbalance bonuses, and the material
// and placement table that the position layer keeps summed.
#include "eval/eval_internal.h"

using namespace eval;

namespace {

// Knights gain and rooks lose with each own pawn above this count.
constexpr int PAWN_PAR = 5;

// Bare-king endings: the win bonus and the pull of the kings together.
constexpr int BARE_KING_BONUS = 500;
constexpr int KING_DISTANCE_WEIGHT = 10;

// Bare king against king, bishop and knight, light-squared bishop, White's side, rank 8
// first: the light corners a8 and h1 are where the mate is.
constexpr int kbnk_diagram[64] = {
     0, 10, 20, 30, 40, 50, 60, 70,
    10, 20, 30, 40, 50, 60, 70, 60,
    20, 30, 40, 50, 60, 70, 60, 50,
    30, 40, 50, 60, 70, 60, 50, 40,
    40, 50, 60, 70, 60, 50, 40, 30,
    50, 60, 70, 60, 50, 40, 30, 20,
    60, 70, 60, 50, 40, 30, 20, 10,
    70, 60, 50, 40, 30, 20, 10,  0,
};
inline int kbnk_value(int file, int rank) { return kbnk_diagram[(7 - rank) * 8 + file]; }

// Bare king against enough material to mate: drawn to the edge, White's side, rank 8 first.
// Fixed, apart from the tuned king placement of the ending, so that the mating technique does
// not depend on a fit to games.
constexpr int bare_king_edge_diagram[64] = {
    -30, -20, -10,   0,   0, -10, -20, -30,
    -20, -10,   0,  10,  10,   0, -10, -20,
    -10,   0,  10,  20,  20,  10,   0, -10,
      0,  10,  20,  30,  30,  20,  10,   0,
      0,  10,  20,  30,  30,  20,  10,   0,
    -10,   0,  10,  20,  20,  10,   0, -10,
    -20, -10,   0,  10,  10,   0, -10, -20,
    -30, -20, -10,   0,   0, -10, -20, -30,
};
constexpr SquareTable bare_king_edge = from_diagram(bare_king_edge_diagram);

// Rook pawns only, with no bishop or one that does not control the queening corner: the
// defending king in the corner (or in front on the next file) holds the draw unless its own
// pawns on the next file are in the way.
template <int Us>
void rook_pawn_draw(const SearchState& s, int win_scale[2]) {
    constexpr int Them = 1 - Us;
    int files = 0, front_rank = Us == WHITE ? 0 : 7;
    for (const PieceNode* n = s.piece_list[code_of(Us, PAWN)]; n; n = n->next) {
        files |= 1 << file_of(n->square);
        const int r = rank_of(n->square);
        if (Us == WHITE ? r > front_rank : r < front_rank) front_rank = r;
    }
    if (files != 0x01 && files != 0x80) return;
    const int pawn_file = files == 0x01 ? 0 : 7;
    const int next_file = files == 0x01 ? 1 : 6;
    const int corner = (Us == WHITE ? 7 : 0) * 16 + pawn_file;
    const PieceNode* bishop = s.piece_list[code_of(Us, BISHOP)];
    if (bishop && is_dark(bishop->square) == is_dark(corner)) return;   // the right bishop
    const int k = king_square(s, Them);
    const bool ahead_on_next_file = file_of(k) == next_file &&
                                    (Us == WHITE ? rank_of(k) > front_rank : rank_of(k) < front_rank);
    if (distance(k, corner) > 1 && !ahead_on_next_file) return;
    // The next file from the pawn's rank up to the 7th (the queening rank is not looked at).
    const int step = Us == WHITE ? 1 : -1;
    for (int r = front_rank; Us == WHITE ? r <= 6 : r >= 1; r += step) {
        if (s.board[r * 16 + next_file] == code_of(Them, PAWN)) return;
    }
    win_scale[Us] = 0;
}

// Score of a bare king's opponent (side Us), from Us's side.
template <int Us>
int bare_king_score(const SearchState& s) {
    constexpr int Them = 1 - Us;
    const int k = king_square(s, Them);
    int v = s.psq_sum[Us] - s.psq_sum[Them] + BARE_KING_BONUS -
            KING_DISTANCE_WEIGHT * distance(king_square(s, Us), k);
    if (s.piece_material[Us] == 6 && s.pawn_count[Us] == 0 &&
        s.piece_count[code_of(Us, BISHOP)] != 2) {
        const PieceNode* bishop = s.piece_list[code_of(Us, BISHOP)];
        if (!bishop) return 0;   // two knights cannot force mate
        int file = file_of(k);
        if (is_dark(bishop->square)) file ^= 7;
        return v - kbnk_value(file, rank_of(k));
    }
    return v - bare_king_edge.v[relative_square(Them, k)];
}

// Drawish endings lower the winning chances (win_scale) of side Us. Each step reads only
// material and changes only win_scale[Us].
template <int Us>
void drawish_scaling(const SearchState& s, int win_scale[2]) {
    constexpr int Them = 1 - Us;
    const int mu = s.piece_material[Us], mt = s.piece_material[Them];
    const int pu = s.pawn_count[Us], pt = s.pawn_count[Them];
    const int nu = s.piece_count[code_of(Us, KNIGHT)], nt = s.piece_count[code_of(Them, KNIGHT)];
    const int bu = s.piece_count[code_of(Us, BISHOP)], bt = s.piece_count[code_of(Them, BISHOP)];
    int& scale = win_scale[Us];

    // 1. Too little to mate without pawns.
    if (pu == 0 && (mu < 4 || (mu == 6 && nu == 2))) scale = 0;

    // 2. Rook pawns with the wrong bishop or none.
    if (pu > 0 && (mu == 0 || (mu == 3 && bu == 1))) rook_pawn_draw<Us>(s, win_scale);

    // 3. Minor-piece edge without pawns.
    if (pu == 0 && mu < 14 && mu >= mt && mu - mt < 4)
        scale = (mu == 6 && bu == 2 && nt == 1) ? scale / 2 : scale / 8;

    // 4. A single pawn without more pieces than the opponent.
    if (pu == 1 && mu < 14 && mu <= mt) scale /= (mu == 3 || (mu == 6 && nu == 2) || mt - mu > 2) ? 8 : 4;

    // 5. Bishops of opposite colours; the side with fewer pawns keeps its chances.
    if (mu + mt < 17 && mu == mt && bu == 1 && bt == 1 &&
        is_dark(s.piece_list[code_of(Us, BISHOP)]->square) !=
            is_dark(s.piece_list[code_of(Them, BISHOP)]->square) &&
        std::abs(pu - pt) <= 2 && pu >= pt) {
        scale = mu + mt == 6 ? scale / 2 : scale * 3 / 4;
    }
}

// Material with the imbalance and bishop-pair bonuses and the pawn-count corrections of
// knights and rooks, White's view.
int material_score(const SearchState& s) {
    const int mw = s.piece_material[WHITE], mb = s.piece_material[BLACK];
    const int pw = s.pawn_count[WHITE], pb = s.pawn_count[BLACK];
    const int nw = s.piece_count[WN], nb = s.piece_count[BN];
    const int bw = s.piece_count[WB], bb = s.piece_count[BB];
    const int rw = s.piece_count[WR], rb = s.piece_count[BR];
    const int qw = s.piece_count[WQ], qb = s.piece_count[BQ];
    const Personality& p = *s.personality;
    const int h = p.exchange_scale * weights.exchange_unit / 100;
    const int diff = mw - mb;
    const int minors = (nw + bw) - (nb + bb);
    int w = s.psq_sum[WHITE], b = s.psq_sum[BLACK];

    // 1. Imbalance: the side ahead in pieces gains by trading down.
    if (diff > 4) {
        w += 4 * h;
    } else if (diff < -4) {
        b += 4 * h;
    } else if (diff > 2) {
        if (pw > 1) w += 2 * h;
    } else if (diff < -2) {
        if (pb > 1) b += 2 * h;
    } else if (minors >= 2) {
        w += 3 * h / 2;
    } else if (minors <= -2) {
        b += 3 * h / 2;
    } else if (diff == 2 && pw > 1) {
        w += h;
    } else if (diff == -2 && pb > 1) {
        b += h;
    }

    // 2. Queen against no queen.
    if (qw == 0 && qb > 0) b += 3 * h / 2;
    if (qw > 0 && qb == 0) w += 3 * h / 2;

    // 3. Bishop pair, worth most against an opponent without minor pieces.
    if (bw >= 2) {
        const int k = (nb == 0 && bb == 0) ? weights.pair_vs_no_minor : bb == 0 ? weights.pair_vs_knights : weights.pair_vs_bishop;
        w += p.bishop_pair_scale * k / 100;
    }
    if (bb >= 2) {
        const int k = (nw == 0 && bw == 0) ? weights.pair_vs_no_minor : bw == 0 ? weights.pair_vs_knights : weights.pair_vs_bishop;
        b += p.bishop_pair_scale * k / 100;
    }

    // 4. Knights gain with pawns on the board, rooks with fewer.
    return w - b + weights.knight_per_pawn * (nw * (pw - PAWN_PAR) - nb * (pb - PAWN_PAR)) -
           weights.rook_per_pawn * (rw * (pw - PAWN_PAR) - rb * (pb - PAWN_PAR));
}

}  // namespace

bool material_eval(SearchState& s, int& material, int win_scale[2]) {
    // 1. Phase.
    s.personality = phase_personality(s);

    // 2. Drawish endings.
    drawish_scaling<WHITE>(s, win_scale);
    drawish_scaling<BLACK>(s, win_scale);

    // 3. Bare king against enough material to mate: scored outright.
    const int mw = s.piece_material[WHITE], mb = s.piece_material[BLACK];
    if (mb == 0 && s.pawn_count[BLACK] == 0 && mw > 4) {
        material = bare_king_score<WHITE>(s);
        return true;
    }
    if (mw == 0 && s.pawn_count[WHITE] == 0 && mb > 4) {
        material = -bare_king_score<BLACK>(s);
        return true;
    }

    // 4. Material score.
    material = material_score(s);
    return false;
}

void init_psq_table() {
    const int* const squares[7] = {nullptr, nullptr, weights.queen_squares, weights.rook_squares,
                                   weights.bishop_squares, weights.knight_squares,
                                   weights.pawn_squares};
    for (int code = 0; code < 14; ++code) {
        for (int sq = 0; sq < 128; ++sq) psq_table[code][sq] = 0;
    }
    for (int kind = QUEEN; kind <= PAWN; ++kind) {
        for (int sq = 0; sq < 120; ++sq) {
            if (!on_board(sq)) continue;
            psq_table[kind][sq] = weights.material[kind] + squares[kind][diagram_index(sq)];
            psq_table[kind + 6][sq] = weights.material[kind] + squares[kind][diagram_index(sq ^ 0x70)];
        }
    }
}
