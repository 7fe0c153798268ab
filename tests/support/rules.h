// The chess rules on the test's side: square names, move texts, legal move lists and moves
// looked up by their text, a full snapshot of a position for bit-for-bit comparisons, an
// independent attack counter, and positions from random legal games with a fixed seed.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "movegen/movegen.h"
#include "position/position.h"
#include "support/test_support.h"

namespace rules_test {

inline int sq(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

inline std::string square_name(int s) {
    return std::string{char('a' + (s & 7)), char('1' + (s >> 4))};
}

inline std::string text(Move m) {
    char buf[16];
    move_to_string(m, buf);
    return buf;
}

// Coordinate form with promotion letter, the way a front end sends it: e2e4, e7e8q.
inline std::string coordinate_text(Move m) {
    std::string out = square_name(move_from(m)) + square_name(move_to(m));
    if (move_promotion(m)) out += "?qrbn?"[code_kind[move_promotion(m)] - 1];
    return out;
}

// Runs a generator on a fresh list of the current frame and returns the moves.
inline std::vector<Move> generate(SearchState& s, void (*gen)(SearchState&)) {
    s.frame->move_count = 0;
    gen(s);
    std::vector<Move> out;
    out.reserve(MAX_MOVES);
    for (int i = 0; i < s.frame->move_count; ++i) out.push_back(s.frame->moves[i]);
    return out;
}

inline std::vector<std::string> texts(const std::vector<Move>& moves) {
    std::vector<std::string> out;
    for (Move m : moves) out.push_back(text(m));
    return out;
}

// Legal by definition: made, the mover's king is not attacked.
inline bool is_legal(SearchState& s, Move m) {
    make_move(s, m);
    const bool ok = !square_attacked(s, s.side, king_square(s, s.other_side));
    unmake_move(s);
    return ok;
}

inline std::vector<Move> legal_moves(SearchState& s) {
    std::vector<Move> out;
    for (Move m : generate(s, generate_all)) {
        if (is_legal(s, m)) out.push_back(m);
    }
    return out;
}

// The move of the full list with this coordinate text ("e7e8q" for a promotion), or 0.
inline Move find_move(SearchState& s, const std::string& coord_text) {
    for (Move m : generate(s, generate_all)) {
        if (coordinate_text(m) == coord_text) return m;
    }
    return MOVE_NONE;
}

// The legal move written `move_text`, in coordinates ("e7e8q") or as the engine announces it
// ("Ng1-f3", "e7xd8=Q"); 0 when there is none.
inline Move find_legal_move(SearchState& s, const std::string& move_text) {
    for (Move m : legal_moves(s)) {
        if (coordinate_text(m) == move_text || text(m) == move_text) return m;
    }
    return MOVE_NONE;
}

// Squares of the men of `side` that attack `target`, found square by square from the board
// alone (no piece lists, no delta_info). The king of `side` is left out when skip_king.
inline std::vector<int> attackers(const SearchState& s, int side, int target,
                                  bool skip_king = false) {
    std::vector<int> out;
    const int tr = target >> 4, tf = target & 7;
    for (int from = 0; from < 128; ++from) {
        if (from & 0x88) continue;
        const int code = s.board[from];
        if (code == EMPTY || code_color[code] != side || from == target) continue;
        const int kind = code_kind[code];
        const int dr = tr - (from >> 4), df = tf - (from & 7);
        const int adr = std::abs(dr), adf = std::abs(df);
        bool hit = false;
        switch (kind) {
        case KING: hit = !skip_king && adr <= 1 && adf <= 1; break;
        case KNIGHT: hit = (adr == 1 && adf == 2) || (adr == 2 && adf == 1); break;
        case PAWN: hit = adf == 1 && dr == (side == WHITE ? 1 : -1); break;
        default: {
            const bool straight = dr == 0 || df == 0;
            const bool diagonal = adr == adf;
            if (!(kind == QUEEN ? straight || diagonal : kind == ROOK ? straight : diagonal))
                break;
            const int sr = (dr > 0) - (dr < 0), sf = (df > 0) - (df < 0);
            int r = (from >> 4) + sr, f = (from & 7) + sf;
            hit = true;
            while (r != tr || f != tf) {
                if (s.board[r * 16 + f] != EMPTY) { hit = false; break; }
                r += sr;
                f += sf;
            }
        }
        }
        if (hit) out.push_back(from);
    }
    return out;
}

// Everything make/unmake must restore: board with its ring, node identities, list order,
// counters, sums and keys.
struct Snapshot {
    std::vector<int> board;
    std::vector<const PieceNode*> nodes;
    std::vector<int> node_squares;
    std::vector<std::vector<const PieceNode*>> lists;
    std::vector<int> fields;
    uint64_t key = 0, pawn_key = 0;

    explicit Snapshot(const SearchState& s) {
        board.assign(s.board_run, s.board_run + BOARD_PAD + 128 + BOARD_PAD);
        for (int i = 0; i < 128; ++i) {
            nodes.push_back(s.node_of[i]);
            node_squares.push_back(s.node_of[i]->square);
        }
        for (int c = 0; c < 14; ++c) {
            std::vector<const PieceNode*> list;
            const PieceNode* prev = nullptr;
            for (const PieceNode* p = s.piece_list[c]; p; p = p->next) {
                list.push_back(p);
                // A broken back link shows up as a null entry.
                if (p->prev != prev) list.push_back(nullptr);
                prev = p;
            }
            lists.push_back(list);
        }
        fields = {s.side, s.other_side, s.castling, s.ep_square, s.halfmove_clock,
                  s.history_len, s.search_ply, s.psq_sum[0], s.psq_sum[1], s.pawn_count[0],
                  s.pawn_count[1], s.piece_material[0], s.piece_material[1], s.men_total};
        for (int c = 0; c < 14; ++c) fields.push_back(s.piece_count[c]);
        key = s.key;
        pawn_key = s.pawn_key;
    }
    bool operator==(const Snapshot& o) const {
        return board == o.board && nodes == o.nodes && node_squares == o.node_squares &&
               lists == o.lists && fields == o.fields && key == o.key && pawn_key == o.pawn_key;
    }
};

// Start positions of the random games: the initial position and positions rich in castling,
// en passant, promotions, pins and checks.
inline const std::vector<const char*>& game_starts() {
    static const std::vector<const char*> fens = {
        start_fen,
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
        "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
        "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
        "4k3/1P4p1/8/3pP3/8/8/2p3P1/R3K2R w KQ d6 0 1",
        "r3k2r/8/8/2Pp4/8/8/6p1/4K3 w kq d6 0 1",
    };
    return fens;
}

// Calls visit on every position of `games` random legal games from each start position (the
// visitor must leave the position as it found it). Fixed seed: the same positions every run.
inline void for_random_positions(int games, int max_plies,
                                 const std::function<void(SearchState&)>& visit,
                                 uint32_t seed = 20240601u) {
    std::mt19937 rng(seed);
    for (const char* fen : game_starts()) {
        auto s = make_state(fen);
        for (int g = 0; g < games; ++g) {
            int played = 0;
            for (int ply = 0; ply < max_plies; ++ply) {
                visit(*s);
                const std::vector<Move> moves = legal_moves(*s);
                if (moves.empty() || s->halfmove_clock >= 100) break;
                make_move(*s, moves[rng() % moves.size()]);
                ++played;
            }
            while (played-- > 0) unmake_move(*s);
        }
    }
}

}  // namespace rules_test
