// Board representation: per-code tables, construction of the search objects, the square
// difference table, the storage of the material and piece-square table (the evaluation fills
// it), and rebuilding or copying a position.
#include "position/position.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <tuple>

// Reached through delta_info with the difference of two squares, which may be negative: on-board
// squares give -119 to 119, and 257 cells leave room for -128 to 128.
DeltaInfo delta_storage[257];
// rebuild_state sums psq_sum from this table, so it must be filled first; changing it later leaves
// the sums of existing positions stale until they are rebuilt.
int psq_table[14][128];

SearchState main_state(GAME_HISTORY_SIZE);
SearchState search_states[SEARCH_OBJECTS];

namespace {

NewPositionListener new_position_listener = nullptr;

template <typename T>
void copy_field(T& dst, const T& src) {
    dst = src;
}
template <typename T, size_t N>
void copy_field(T (&dst)[N], const T (&src)[N]) {
    std::copy(src, src + N, dst);
}

// The newest node becomes the head, so rebuild_state, which scans the squares upward, leaves each
// list running from the highest square to the lowest.
void list_push_front(SearchState& s, int code, PieceNode* n) {
    n->prev = nullptr;
    n->next = s.piece_list[code];
    if (n->next) n->next->prev = n;
    s.piece_list[code] = n;
}

// Fill setup_record with the check the side to move stands in, described as if a move had
// given it, so that the evasion generator and every "in check" test work from the first ply.
void describe_setup_check(SearchState& s) {
    UndoRecord& r = s.setup_record;
    std::memset(&r, 0, sizeof r);
    r.castling = s.castling;
    r.ep_square = s.ep_square;
    r.halfmove_clock = s.halfmove_clock;
    r.key = s.key;
    r.pawn_key = s.pawn_key;
    if (!s.piece_list[WK] || !s.piece_list[BK]) return;
    const int k = king_square(s, s.side);
    int checkers[2] = {0, 0};
    int n = 0;
    bool slider[2] = {false, false};
    for (int code = 1; code <= 12; ++code) {
        if (code_color[code] != s.other_side) continue;
        for (const PieceNode* p = s.piece_list[code]; p; p = p->next) {
            const int from = p->square;
            const DeltaInfo& d = delta_info[k - from];
            // The difference table only says that the man could hit the king on an empty board, so
            // sliders need the path test as well. Knights must skip it, since path_blocked reports
            // their zero step as blocked.
            if (!(d.kinds & kind_mask[code])) continue;
            const int kind = code_kind[code];
            const bool is_slider = kind == QUEEN || kind == ROOK || kind == BISHOP;
            if (is_slider && path_blocked(s, from, k)) continue;
            if (n < 2) {
                checkers[n] = from;
                slider[n] = is_slider;
            }
            ++n;
        }
    }
    if (n == 0) return;
    // In a double check with one slider among the two recorded men, the other man is put first, as
    // the piece that moved, and the slider becomes the discoverer. With two sliders the order
    // found is kept.
    if (n >= 2 && slider[0] && !slider[1]) {
        std::swap(checkers[0], checkers[1]);
    }
    // Where the checker came from is unknown, so its present square serves as both from and to.
    r.move = make_move_word(checkers[0], checkers[0], s.board[checkers[0]], 0, 0);
    r.check_state = n == 1 ? CHECK_DIRECT : CHECK_DOUBLE;
    r.discoverer_square = n == 1 ? 0 : checkers[1];
}

}  // namespace

// history_size must be a power of two for history_mask to work as an index mask: 1024 would give
// 1023. history_kept holds back MAX_PLY + 1 slots of the ring. The object holds pointers into
// itself (board, frame, node_of), so a position is transferred with copy_position, which sets up
// the destination's own pointers.
SearchState::SearchState(int history_size)
    : stop(0), lock(0), history_storage(new UndoRecord[size_t(history_size)]()) {
    history = history_storage.get();
    history_mask = history_size - 1;
    history_kept = history_size - MAX_PLY - 1;
    board = board_run + BOARD_PAD;
    for (int& b : board_run) b = OFFBOARD;
    for (int i = 0; i < 128; ++i) {
        nodes_storage[i] = PieceNode{i, nullptr, nullptr};
        node_of[i] = &nodes_storage[i];
        if (on_board(i)) board[i] = EMPTY;
    }
    for (auto& head : piece_list) head = nullptr;
    frame = &frames[0];
    for (int s = 0; s < 2; ++s) attack_map[s] = attack_cells[s] + ATTACK_MAP_ORIGIN;
    master = nullptr;
    for (auto& w : workers) w = nullptr;
    worker_count = 0;
    in_use = 0;
    nodes = qnodes = next_poll = 0;
    thread_id = 0;
    personality = nullptr;
    ext_check = ext_one_reply = ext_recapture = ext_threat = ext_passed_pawn = 0;
    splits = bad_splits = eval_count = lazy_count = egbb_probes = 0;
    setup_len = 0;
}

// Bits of kinds: 1 king, 2 queen, 4 rook, 8 bishop, 16 knight, 32 white pawn capture, 64 black
// pawn capture. A difference of 17 collects 32, 1 and 10 (bishop and queen), so 43, with step 17;
// 34 gets 10 and the same step; 18 gets 16 and keeps step 0. This must run before rebuild_state,
// whose check detection reads the table.
void init_delta_table() {
    for (DeltaInfo& d : delta_storage) d = DeltaInfo{0, 0};
    delta_info[17].kinds |= 32;
    delta_info[15].kinds |= 32;
    delta_info[-15].kinds |= 64;
    delta_info[-17].kinds |= 64;
    for (int d : {18, -18, 14, -14, 33, -33, 31, -31}) delta_info[d].kinds |= 16;
    for (int dir : {1, -1, 16, -16, 17, -17, 15, -15}) {
        const bool orthogonal = dir == 1 || dir == -1 || dir == 16 || dir == -16;
        delta_info[dir].kinds |= 1;
        for (int k = 1; k <= 7; ++k) {
            delta_info[dir * k].step = dir;
            delta_info[dir * k].kinds |= orthogonal ? 6 : 10;
        }
    }
}

// Takes the board cells, sides, castling rights, en passant square, half-move clock and history
// length as given, so callers set those first; lists, counts, sums and keys are derived from them.
void rebuild_state(SearchState& s) {
    s.search_ply = 0;
    s.frame = &s.frames[0];
    s.psq_sum[0] = s.psq_sum[1] = 0;
    s.pawn_count[0] = s.pawn_count[1] = 0;
    s.piece_material[0] = s.piece_material[1] = 0;
    for (int& c : s.piece_count) c = 0;
    s.men_total = 0;
    s.key = 0;
    s.pawn_key = 0;
    for (int code = 0; code < 14; ++code) s.piece_list[code] = nullptr;

    for (int sq = 0; sq < 120; ++sq) {
        if (!on_board(sq)) continue;
        // Reset even for empty squares: node_of must map each square to a node that carries that
        // square's number.
        PieceNode* n = s.node_of[sq];
        n->square = sq;
        n->prev = n->next = nullptr;
        const int c = s.board[sq];
        if (c == EMPTY) continue;
        list_push_front(s, c, n);
        const int color = code_color[c];
        s.key ^= piece_key[c][sq64(sq)];
        if (code_kind[c] == PAWN) {
            s.pawn_key ^= piece_key[c][sq64(sq)];
            s.pawn_count[color] += 1;
        } else {
            s.piece_material[color] += code_value[c];
        }
        s.psq_sum[color] += psq_table[c][sq];
        s.piece_count[c] += 1;
        s.men_total += 1;
    }
    // Zero stands for no en passant square. Only the file enters the key: 0x53 & 7 is 3.
    if (s.ep_square != 0) s.key ^= ep_key[s.ep_square & 7];
    s.key ^= castling_key[s.castling];

    // The position starts a new game record from here.
    s.setup_len = s.history_len;
    describe_setup_check(s);

    // Called last, so that the listener sees finished lists, keys and set-up record.
    if (new_position_listener) new_position_listener(s);
}

void set_new_position_listener(NewPositionListener listener) { new_position_listener = listener; }

void copy_position(SearchState& dst, const SearchState& src) {
    for (int sq = 0; sq < 128; ++sq) {
        dst.board[sq] = src.board[sq];
        dst.nodes_storage[sq] = PieceNode{sq, nullptr, nullptr};
        dst.node_of[sq] = &dst.nodes_storage[sq];
    }
    // Rebuild each list over the destination's own nodes in the source's order: the
    // generators walk the lists, so their order is the order of the moves.
    for (int code = 0; code < 14; ++code) {
        dst.piece_list[code] = nullptr;
        PieceNode* tail = nullptr;
        for (const PieceNode* p = src.piece_list[code]; p; p = p->next) {
            PieceNode* n = dst.node_of[p->square];
            n->prev = tail;
            n->next = nullptr;
            if (tail) tail->next = n; else dst.piece_list[code] = n;
            tail = n;
        }
    }
    // Only the members named in travelling_fields are carried over here; the fold calls copy_field
    // for each, and overloading picks the scalar or the array version.
    std::apply([&](auto... field) { (copy_field(dst.*field, src.*field), ...); },
               travelling_fields);
    dst.frame = &dst.frames[src.search_ply];

    // Records before the set-up are never read, so only the game since then is copied, and
    // of it no more than the destination's ring keeps.
    int first = oldest_record(src);
    // With a history_len of 700 and a history_kept of 500, for example, copying starts no earlier
    // than record 200.
    if (first < src.history_len - dst.history_kept) first = src.history_len - dst.history_kept;
    // The list links in the records point at the source's nodes. A node always stands for its
    // current square and travels with its man, so the destination's node of the same square
    // plays the same part from here on.
    for (int i = first; i < src.history_len; ++i) {
        UndoRecord& r = record(dst, i);
        r = record(src, i);
        if (r.captured_prev) r.captured_prev = dst.node_of[r.captured_prev->square];
        if (r.pawn_prev) r.pawn_prev = dst.node_of[r.pawn_prev->square];
    }

    // Killers are taken for all plies, including those deeper than the current one; the fields in
    // travelling_frame_fields are copied only up to search_ply.
    for (int p = 0; p < MAX_PLY; ++p) {
        dst.frames[p].killer1 = src.frames[p].killer1;
        dst.frames[p].killer2 = src.frames[p].killer2;
    }
    for (int p = 0; p <= src.search_ply && p < MAX_PLY; ++p) {
        const PlyFrame& f = src.frames[p];
        PlyFrame& g = dst.frames[p];
        std::apply([&](auto... field) { (copy_field(g.*field, f.*field), ...); },
                   travelling_frame_fields);
    }
    assert(board_is_ok(dst));
}

// Recomputes keys, sums and counts from the board cells and compares them with the stored ones,
// then checks the lists against the board in both directions. The piece-square sums agree only
// while psq_table is unchanged since they were made.
bool board_is_ok(const SearchState& s) {
    if (s.side != 1 - s.other_side || (s.side != WHITE && s.side != BLACK)) return false;
    if (!s.piece_list[WK] || s.piece_list[WK]->next) return false;
    if (!s.piece_list[BK] || s.piece_list[BK]->next) return false;
    // The slider walks have no bounds test, so a damaged border cell could let one run off the
    // board.
    for (int i = -BOARD_PAD; i < 128 + BOARD_PAD; ++i) {
        if ((i < 0 || i >= 128 || !on_board(i)) && s.board[i] != OFFBOARD) return false;
    }
    uint64_t key = 0, pawn_key = 0;
    int psq[2] = {0, 0}, pawns[2] = {0, 0}, material[2] = {0, 0}, count[14] = {}, men = 0;
    for (int sq = 0; sq < 120; ++sq) {
        if (!on_board(sq)) continue;
        if (s.node_of[sq]->square != sq) return false;
        const int c = s.board[sq];
        if (c < 0 || c > 12) return false;
        if (c == EMPTY) continue;
        const int color = code_color[c];
        key ^= piece_key[c][sq64(sq)];
        if (code_kind[c] == PAWN) {
            pawn_key ^= piece_key[c][sq64(sq)];
            ++pawns[color];
        } else {
            material[color] += code_value[c];
        }
        psq[color] += psq_table[c][sq];
        ++count[c];
        ++men;
    }
    if (s.ep_square != 0) key ^= ep_key[s.ep_square & 7];
    key ^= castling_key[s.castling];
    if (key != s.key || pawn_key != s.pawn_key || men != s.men_total) return false;
    for (int i = 0; i < 2; ++i) {
        if (psq[i] != s.psq_sum[i] || pawns[i] != s.pawn_count[i] ||
            material[i] != s.piece_material[i]) return false;
    }
    for (int c = 0; c < 14; ++c) {
        if (count[c] != s.piece_count[c]) return false;
        int listed = 0;
        const PieceNode* prev = nullptr;
        for (const PieceNode* p = s.piece_list[c]; p; p = p->next) {
            if (p->prev != prev || s.board[p->square] != c) return false;
            if (s.node_of[p->square] != p) return false;
            prev = p;
            if (++listed > 16) return false;
        }
        // Each listed node was found on a square holding this code, so equal numbers mean that no
        // man is missing from the list.
        if (listed != count[c]) return false;
    }
    return true;
}
