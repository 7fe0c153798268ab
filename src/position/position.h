// Position: the board, the move word, the per-thread search object and the static tables,
// plus FEN reading, making and unmaking moves, attack tests and static exchange evaluation.
#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <tuple>

// ---------------------------------------------------------------------------------------------
// Squares, sides and piece codes
// ---------------------------------------------------------------------------------------------

// Squares are 0x88 indices: rank * 16 + file, a1 = 0, h8 = 119. Off the board when sq & 0x88.
// Their names as text are read and written in notation.cpp only.
enum Square : int {
    A1 = 0x00, B1, C1, D1, E1, F1, G1, H1,
    A2 = 0x10, B2, C2, D2, E2, F2, G2, H2,
    A3 = 0x20, B3, C3, D3, E3, F3, G3, H3,
    A4 = 0x30, B4, C4, D4, E4, F4, G4, H4,
    A5 = 0x40, B5, C5, D5, E5, F5, G5, H5,
    A6 = 0x50, B6, C6, D6, E6, F6, G6, H6,
    A7 = 0x60, B7, C7, D7, E7, F7, G7, H7,
    A8 = 0x70, B8, C8, D8, E8, F8, G8, H8,
};

constexpr int WHITE = 0, BLACK = 1;

// Piece codes: White = kind, Black = kind + 6; 13 is the off-board sentinel.
enum PieceCode : int {
    EMPTY = 0,
    WK = 1, WQ = 2, WR = 3, WB = 4, WN = 5, WP = 6,
    BK = 7, BQ = 8, BR = 9, BB = 10, BN = 11, BP = 12,
    OFFBOARD = 13
};
// Piece kinds (code_kind): king 1 .. pawn 6.
constexpr int KING = 1, QUEEN = 2, ROOK = 3, BISHOP = 4, KNIGHT = 5, PAWN = 6;

constexpr char piece_letters[] = "_KQRBNPkqrbnpZ";

// Per-code tables. code_color is 2 for empty and off-board squares, so "colour equals side" is
// false for both. kind_mask bits: K 1, Q 2, R 4, B 8, N 16, White pawn 32, Black pawn 64.
// Defined here, so that a lookup of a constant code folds away.
inline constexpr int code_color[14] = {2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2};
inline constexpr int code_kind[14] = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6, 13};
inline constexpr int code_value[14] = {0, 0, 9, 5, 3, 3, 1, 0, 9, 5, 3, 3, 1, 0};
inline constexpr int kind_mask[14] = {0, 1, 2, 4, 8, 16, 32, 1, 2, 4, 8, 16, 64, 0};
constexpr int pawn_step[2] = {16, -16};

inline bool on_board(int sq) { return (sq & 0x88) == 0; }
inline int file_of(int sq) { return sq & 7; }
inline int rank_of(int sq) { return sq >> 4; }
inline int sq64(int sq) { return ((sq >> 4) << 3) | (sq & 7); }
inline int square_from_64(int s) { return ((s >> 3) << 4) | (s & 7); }
inline int pawn_code(int side) { return side == WHITE ? WP : BP; }

// ---------------------------------------------------------------------------------------------
// The move word
// ---------------------------------------------------------------------------------------------

// 32-bit move: bits 0-7 from, 8-15 to, 16-19 moving code (the pawn for a promotion), 20-23
// captured code (the pawn for en passant), 24-27 promotion code in the mover's colour, bit 28
// en passant, bit 29 castling (from/to are the king's squares). 0 means no move.
using Move = uint32_t;
constexpr Move MOVE_NONE = 0;
constexpr Move MOVE_EP_FLAG = 0x10000000u;
constexpr Move MOVE_CASTLE_FLAG = 0x20000000u;

inline int move_from(Move m) { return int(m & 0xFF); }
inline int move_to(Move m) { return int((m >> 8) & 0xFF); }
inline int move_piece(Move m) { return int((m >> 16) & 0xF); }
inline int move_captured(Move m) { return int((m >> 20) & 0xF); }
inline int move_promotion(Move m) { return int((m >> 24) & 0xF); }
inline bool move_is_ep(Move m) { return (m & MOVE_EP_FLAG) != 0; }
inline bool move_is_castle(Move m) { return (m & MOVE_CASTLE_FLAG) != 0; }
inline Move make_move_word(int from, int to, int piece, int captured, int promotion) {
    return Move(from) | Move(to) << 8 | Move(piece) << 16 | Move(captured) << 20 |
           Move(promotion) << 24;
}

// Castling rights bits (FEN letters K, Q, k, q).
constexpr int CASTLE_WK = 1, CASTLE_WQ = 2, CASTLE_BK = 4, CASTLE_BQ = 8;

// ---------------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------------

// One node per 0x88 index, made once per SearchState; a man's node travels with it when it
// moves, so a list keeps its order through make/unmake. Off-board nodes are never linked.
struct PieceNode {
    int square;
    PieceNode* prev;
    PieceNode* next;
};

// What a move does to the opponent's king. The values add up: a direct check plus a discovered
// one is CHECK_DOUBLE, and an en-passant capture that opens two lines at once is two discovered
// checks, CHECK_EP_DOUBLE.
enum CheckState : int {
    CHECK_NONE = 0,
    CHECK_DIRECT = 1,
    CHECK_DISCOVERED = 2,   // or the castling rook
    CHECK_DOUBLE = 3,
    CHECK_EP_DOUBLE = 4,
};

// What a move changed, with the values from before the move, and the check it gives. A null
// move has move 0 and CHECK_NONE.
struct UndoRecord {
    Move move;
    int castling;
    int ep_square;
    int halfmove_clock;
    CheckState check_state;
    int discoverer_square;
    PieceNode* captured_prev;
    PieceNode* pawn_prev;
    uint64_t key;
    uint64_t pawn_key;
};

constexpr int MAX_MOVES = 256;
constexpr int MAX_PLY = 70;

// States the searches keep in a frame. The values are fixed: the transposition table stores a
// bound as its value minus HASH_EXACT, and a resume point is a set of bits.

// What a node of the main search is expected to be.
enum NodeType : int {
    PV_NODE = 0,    // on the principal variation: full window, no hash cutoff, no pruning
    CUT_NODE = 1,   // expected to fail high
    ALL_NODE = 2,   // expected to fail low
};

// What a score says about the node's true value. HASH_NONE: no stored bound applies.
enum HashBound : int {
    HASH_NONE = 0,
    HASH_EXACT = 3,
    HASH_UPPER = 4,   // at most the score: every move failed low
    HASH_LOWER = 5,   // at least the score: a move failed high
};

// What a transposition-table probe found, apart from a cutoff.
enum ProbeOutcome : int {
    PROBE_MISS = 0,
    PROBE_NO_NULL = 1,   // found, and a nearly deep enough fail-low says a null move is futile
    PROBE_FOUND = 2,
};

// Where a node of the main search resumes when its child is done. Bit RESUME_IID marks the
// shallower pass of internal iterative deepening; the low two bits, the child's window.
enum ResumePoint : int {
    RESUME_NULL_WINDOW = 1,       // move loop, the child has a null window
    RESUME_FULL_WINDOW = 2,       // move loop, the child has the full window
    RESUME_IID = 4,               // null move done or refused: internal iterative deepening next
    RESUME_IID_NULL_WINDOW = 5,   // the move loop's two states in the shallower pass
    RESUME_IID_FULL_WINDOW = 6,
    RESUME_NULL_MOVE = 8,         // just entered (or re-entered): the null move next; also
                                  // while its null-move child runs
};

// The move picker's progress at a node. While a stage's moves are handed out the stage reads
// as below; when its list runs out, the next stage makes its own. The quiescence search's
// picker keeps its own stages in the same field.
enum PickerStage : int {
    STAGE_NEW = 0,              // not started
    STAGE_FIRST = 1,            // started, nothing generated yet
    STAGE_HASH_MOVE = 2,
    STAGE_GOOD_CAPTURES = 3,    // winning and equal captures, by exchange value
    STAGE_KILLERS = 4,
    STAGE_QUIETS = 5,           // by history
    STAGE_BAD_CAPTURES = 6,     // losing captures, put aside in STAGE_GOOD_CAPTURES
    STAGE_EVASIONS = 7,         // in check: every evasion, instead of all the above

    QSTAGE_NEW = 0,             // quiescence: not started
    QSTAGE_CAPTURES = 2,        // captures (or evasions) to generate
    QSTAGE_CHECKS = 3,          // captures being picked; quiet checks to generate
    QSTAGE_DONE = 4,            // checks being picked; nothing follows
    QSTAGE_EVASIONS = 7,        // evasions being picked
};

// Per-ply frame of the non-recursive searches: 616 32-bit words in this order. The generators
// append to moves from move_count on; the picker and the searches own the rest.
struct PlyFrame {
    Move moves[MAX_MOVES];
    int scores[MAX_MOVES];
    Move pv[MAX_PLY];       // indexed by absolute ply
    int pv_length;          // one past the last valid pv entry
    Move current_move;
    int move_count;
    int move_index;
    PickerStage stage;
    int sort_pending;       // the picker sorts the rest of the list as it picks
    int bad_capture_start;  // first put-aside losing capture, -1 if none
    int capture_end;
    int best_score;
    Move best_move;
    Move hash_move;
    int extended;
    int reduction;          // whole plies this node was reduced by
    ProbeOutcome hash_result;
    int mate_threat;
    int legal_moves;
    int alpha;
    int beta;
    NodeType node_type;
    NodeType child_type;    // of a child with the full window, and of the null-move child
    int saved_alpha;
    int saved_beta;
    int saved_depth;
    int depth;              // eighths of a ply
    HashBound hash_flag;    // what best_score is
    ResumePoint search_state;
    Move killer1;
    Move killer2;
    int qcheck_depth;
    int qs_alpha;           // a quiescence node's alpha on entry: the bound its result is stored as
    int lazy_mode;
    int eval_score;
    int eval_fast;
    int eval_flags;         // low 16 bits used
};
static_assert(sizeof(PlyFrame) == 616 * 4, "PlyFrame is 616 words");

// Unit step and attacking kinds for a square difference (to - from). step is the ray step when
// the squares share a line within 7 steps, else 0; kinds holds kind_mask bits of the kinds that
// attack `to` from `from` on an empty board.
struct DeltaInfo {
    int step;
    int kinds;
};
extern DeltaInfo delta_storage[257];
// Indexable by any difference from -128 to +128.
inline DeltaInfo* const delta_info = delta_storage + 128;

struct Personality;

// The undo records of an object form a ring indexed by history_len, so a game or a line may
// run on for ever: writing a record overwrites the one a ring's length earlier. A search object
// keeps HISTORY_SIZE records; the game object keeps GAME_HISTORY_SIZE, more than the longest
// game the fifty-move rule allows (about 11,800 plies), so any such game can be taken back to
// its start. Both are powers of two.
constexpr int HISTORY_SIZE = 1024;
constexpr int GAME_HISTORY_SIZE = 1 << 14;
// Plies of a game a search object keeps whole below a full-depth search line above it.
constexpr int MAX_GAME_PLY = HISTORY_SIZE - MAX_PLY - 1;
// The largest full-move number a FEN sets; larger ones are taken as this (the game record
// does not depend on the number, only its display and the time-control count do).
constexpr int MAX_FULLMOVE = 1000000;
constexpr int BOARD_PAD = 48;
constexpr int ATTACK_MAP_ORIGIN = 40;   // attack maps are written at 0x88 indices -33..152
constexpr int ATTACK_MAP_CELLS = 200;

// Everything one search thread needs: the position (kept redundant and exact by make/unmake),
// the undo stack, the ply frames, the counters, the evaluation scratch and the split links.
// Never copied by value (board and attack_map point into the object itself); use
// copy_position to move a position between objects (what it copies: travelling_fields below).
struct SearchState {
    // --- position part ---
    int side;
    int other_side;
    int castling;
    int ep_square;          // square passed over by the last double step, 0 if none
    int halfmove_clock;
    int board_run[BOARD_PAD + 128 + BOARD_PAD];
    int* board;             // board_run + BOARD_PAD: readable from -48 to 175
    PieceNode* node_of[128];
    PieceNode* piece_list[14];
    int history_len;
    int search_ply;
    int base_ply;
    int psq_sum[2];
    int pawn_count[2];
    int piece_material[2];
    int piece_count[14];
    int men_total;
    uint64_t key;
    uint64_t pawn_key;
    PlyFrame* frame;
    // The ring of undo records (see HISTORY_SIZE); read through record().
    UndoRecord* history;
    int history_mask;       // ring length - 1
    int history_kept;       // records below history_len that a line up to MAX_PLY deep leaves
    PlyFrame frames[MAX_PLY];

    // Records below setup_len precede the last set-up and count as absent. setup_record
    // describes the set-up position itself (move 0, and its check as if a move had given it),
    // so "the last record" is defined even before the first move.
    int setup_len;
    UndoRecord setup_record;

    // --- search part ---
    uint64_t nodes;
    uint64_t qnodes;
    int sel_depth;          // the deepest ply this object's search reached in the think
    uint64_t next_poll;
    std::atomic<int> stop;
    int thread_id;
    const Personality* personality;
    int ext_check, ext_one_reply, ext_recapture, ext_threat, ext_passed_pawn;
    int splits, bad_splits;
    int eval_count, lazy_count;
    int egbb_probes;

    // --- parallel search ---
    SearchState* master;
    SearchState* workers[8];
    int worker_count;
    std::atomic<int> lock;
    int in_use;

    // --- evaluation scratch (rebuilt by every full evaluation) ---
    uint8_t attack_cells[2][ATTACK_MAP_CELLS];
    uint8_t* attack_map[2];  // attack_cells[side] + ATTACK_MAP_ORIGIN
    int pawn_ranks[2][10];   // [side][file + 1]: bit r set when the side has a pawn on rank r
    int pawn_files[2];
    int pawn_rank_set[2];
    int all_pawn_files;
    int passed_files[2];
    // Accumulators of one full evaluation, by side: unscaled terms, mobility, seventh-rank and
    // open-file counts, and nearness to the enemy king.
    int score_acc[2];
    int mobility[2];
    int seventh_count[2];
    int open_file_count[2];
    int tropism[2];

    // --- statically allocated list nodes ---
    PieceNode nodes_storage[128];
    std::unique_ptr<UndoRecord[]> history_storage;

    // history_size: the ring's length, a power of two above MAX_PLY.
    explicit SearchState(int history_size = HISTORY_SIZE);
    SearchState(const SearchState&) = delete;
    SearchState& operator=(const SearchState&) = delete;
};

// The undo record of history index i, which must be kept (i >= oldest_record(s)).
inline UndoRecord& record(SearchState& s, int i) { return s.history[i & s.history_mask]; }
inline const UndoRecord& record(const SearchState& s, int i) {
    return s.history[i & s.history_mask];
}
// The oldest history index whose record is still there: the set-up's first, unless the ring
// has been overwritten since.
inline int oldest_record(const SearchState& s) {
    const int kept_from = s.history_len - s.history_kept;
    return s.setup_len > kept_from ? s.setup_len : kept_from;
}
// What travels with a position when copy_position moves it to another search object: these
// fields by plain copy, besides the board with its piece lists and the game since the set-up,
// which need their own care. A field added to the position part belongs here.
inline constexpr auto travelling_fields = std::make_tuple(
    &SearchState::side, &SearchState::other_side, &SearchState::castling,
    &SearchState::ep_square, &SearchState::halfmove_clock, &SearchState::history_len,
    &SearchState::search_ply, &SearchState::key, &SearchState::pawn_key, &SearchState::psq_sum,
    &SearchState::pawn_count, &SearchState::piece_material, &SearchState::piece_count,
    &SearchState::men_total, &SearchState::personality, &SearchState::setup_len,
    &SearchState::setup_record);
// And of each frame up to the current ply, the state of its node without the move list; the
// killers travel for every ply.
inline constexpr auto travelling_frame_fields = std::make_tuple(
    &PlyFrame::current_move, &PlyFrame::move_count, &PlyFrame::best_score, &PlyFrame::best_move,
    &PlyFrame::hash_move, &PlyFrame::extended, &PlyFrame::reduction, &PlyFrame::hash_result,
    &PlyFrame::mate_threat, &PlyFrame::alpha, &PlyFrame::beta, &PlyFrame::node_type,
    &PlyFrame::child_type, &PlyFrame::saved_alpha, &PlyFrame::saved_beta,
    &PlyFrame::saved_depth, &PlyFrame::depth, &PlyFrame::hash_flag, &PlyFrame::search_state,
    &PlyFrame::lazy_mode, &PlyFrame::eval_score, &PlyFrame::eval_fast, &PlyFrame::eval_flags);

// The record of the move that led to the current position (or the set-up description).
inline const UndoRecord& last_record(const SearchState& s) {
    return s.history_len > s.setup_len ? record(s, s.history_len - 1) : s.setup_record;
}
// The record at history index i, or nullptr when it precedes the set-up or is no longer kept;
// index setup_len - 1 gives the set-up description.
inline const UndoRecord* record_at(const SearchState& s, int i) {
    if (i >= oldest_record(s)) return &record(s, i);
    if (i == s.setup_len - 1) return &s.setup_record;
    return nullptr;
}
inline bool in_check(const SearchState& s) { return last_record(s).check_state != CHECK_NONE; }
inline int king_square(const SearchState& s, int side) {
    return s.piece_list[side == WHITE ? WK : BK]->square;
}

// The frame walk of the searches, the book and perft: the current frame is always
// frames[search_ply], and search_ply stays below the end of the frame stack.
inline bool frame_is_current(const SearchState& s) {
    return s.search_ply >= 0 && s.search_ply < MAX_PLY && s.frame == &s.frames[s.search_ply];
}
// One ply deeper (after a move is made) and one back (before it is taken back).
inline void step_up(SearchState& s) {
    assert(frame_is_current(s) && s.search_ply + 1 < MAX_PLY);
    ++s.search_ply;
    s.frame = &s.frames[s.search_ply];
}
inline void step_down(SearchState& s) {
    assert(frame_is_current(s) && s.search_ply > 0);
    --s.search_ply;
    s.frame = &s.frames[s.search_ply];
}
// Straight to a ply: the start of a think, or a worker's result at its split node.
inline void set_search_ply(SearchState& s, int ply) {
    assert(ply >= 0 && ply < MAX_PLY);
    s.search_ply = ply;
    s.frame = &s.frames[ply];
}

// ---------------------------------------------------------------------------------------------
// Static tables
// ---------------------------------------------------------------------------------------------

extern const uint64_t piece_key[14][64];
extern const uint64_t ep_key[8];
extern const uint64_t castling_key[16];
// Material plus placement by piece code and 0x88 square, kept summed per side in psq_sum by
// make and unmake; filled by the evaluation (init_psq_table in eval/weights.h).
extern int psq_table[14][128];

// The game position and the search objects (object 0 is the root search's).
constexpr int SEARCH_OBJECTS = 128;
extern SearchState main_state;
extern SearchState search_states[SEARCH_OBJECTS];

// ---------------------------------------------------------------------------------------------
// Routines
// ---------------------------------------------------------------------------------------------

void init_delta_table();
// Recomputes every redundant field from board, side, castling and en passant; the position
// starts a new game record there, and the new-position listener hears of it.
void rebuild_state(SearchState& s);
void copy_position(SearchState& dst, const SearchState& src);
// Debug check that every redundant field agrees with the board.
bool board_is_ok(const SearchState& s);

// FEN. set_fen refuses text whose placement and side are not well formed (eight ranks of
// eight squares in known letters, w or b) or that would leave the engine unable to play (not
// exactly one king per side, an off-board letter on a square, a pawn on the first or last
// rank), and then leaves the position unchanged and returns false.
bool set_fen(SearchState& s, const char* fen);
void set_start_position(SearchState& s);
extern const char start_fen[];

// The one call position makes upward: every set-up of a position (rebuild_state) is reported to
// the listener registered at start-up (the think driver, which seeds its memory of the game).
using NewPositionListener = void (*)(const SearchState& s);
void set_new_position_listener(NewPositionListener listener);

void make_move(SearchState& s, Move m);
void unmake_move(SearchState& s);
void make_null_move(SearchState& s);
void unmake_null_move(SearchState& s);

bool square_attacked(const SearchState& s, int side, int sq);
bool path_blocked(const SearchState& s, int from, int to);
int pin_step(const SearchState& s, int sq, int king_side);
bool exposes_own_king(const SearchState& s, Move m);

int see(const SearchState& s, Move m);

// The key after m as make_move would leave it, save castling rights, promotion, the rook of a
// castling and the en-passant capture: good enough to prefetch the tables' entries early.
inline uint64_t key_after(const SearchState& s, Move m) {
    const int piece = move_piece(m), from = sq64(move_from(m)), to = sq64(move_to(m));
    uint64_t key = s.key ^ piece_key[piece][from] ^ piece_key[piece][to];
    if (const int captured = move_captured(m)) key ^= piece_key[captured][to];
    if (s.ep_square) key ^= ep_key[s.ep_square & 7];
    return key;
}

// Text of a move as in "move" lines: e2-e4, Ng1-f3, e7xd8=Q (at most 7 characters), and of a
// square: e4 (2 characters).
void move_to_string(Move m, char* text);
// Coordinate text: from and to square and a lower-case promotion letter (e7e8q, e1g1).
void move_to_coordinates(Move m, char* text);
void square_to_string(int sq, char* text);
// The square whose name starts text ("e4..."), or -1 when it starts with none.
int square_from_text(const char* text);

// ---------------------------------------------------------------------------------------------
// Rules questions: the one place each is answered
// ---------------------------------------------------------------------------------------------

// First occupied square walking from `from` along `step` (the OFFBOARD ring ends every walk).
inline int first_occupied(const int* board, int from, int step) {
    int sq = from + step;
    while (board[sq] == EMPTY) sq += step;
    return sq;
}

// En passant from f to t takes two pawns off one line at once, the mover's and the captured
// one: the square where a walk from them away from king square k ends (the first man beyond,
// or the OFFBOARD ring), when the pair stood on a line to k with nothing else between; -1
// otherwise. A slider on that square that attacks along the line sees k once the pawns are
// gone.
inline int ep_line_end(const int* board, int f, int t, int k) {
    const int q = t > f ? t - 16 : t + 16;   // the captured pawn
    const int sd = delta_info[q - k].step;
    if (sd == 0 || sd == 16 || sd == -16) return -1;
    int near = q, far = q;
    if (sd == 1 || sd == -1) {
        // Both pawns leave the king's rank: walk from the nearer one to the king and on from
        // the farther one.
        const int df = std::abs(file_of(f) - file_of(k));
        const int dq = std::abs(file_of(q) - file_of(k));
        if (df < dq) { near = f; far = q; } else { near = q; far = f; }
    }
    const int back = delta_info[k - near].step;
    if (back == 0 || first_occupied(board, near, back) != k) return -1;
    return first_occupied(board, far, sd);
}

// Right after make_move: the side that moved has not left its king attacked, so the move was
// legal (every generator but the evasions' produces pseudo-legal moves).
inline bool king_safe_after_move(const SearchState& s) {
    return !square_attacked(s, s.side, king_square(s, s.other_side));
}
// Makes m, asks the question above and takes m back.
bool move_is_legal(SearchState& s, Move m);

// Earlier occurrences of the current position with the same side to move since the last
// capture or pawn move and since the set-up (records before it, or no longer kept, are absent).
// Counting stops at `enough`.
inline int earlier_occurrences(const SearchState& s, int enough) {
    int stop = s.history_len - s.halfmove_clock;
    if (stop < oldest_record(s)) stop = oldest_record(s);
    int found = 0;
    for (int i = s.history_len - 2; i >= stop; i -= 2) {
        if (record(s, i).key == s.key && ++found == enough) break;
    }
    return found;
}
// The search and the book count one earlier occurrence as a draw.
inline bool repetition_draw(const SearchState& s) { return earlier_occurrences(s, 1) > 0; }

// Fifty moves (a hundred plies) without a capture or a pawn move.
constexpr int FIFTY_MOVE_PLIES = 100;
inline bool fifty_moves_played(const SearchState& s) {
    return s.halfmove_clock >= FIFTY_MOVE_PLIES;
}
// A draw by that rule in the search: the side to move in check at exactly the hundredth ply is
// not drawn yet (a mate then still counts).
inline bool fifty_move_draw(const SearchState& s) {
    return s.halfmove_clock > FIFTY_MOVE_PLIES ||
           (s.halfmove_clock == FIFTY_MOVE_PLIES && !in_check(s));
}
