// Evaluation: the driver with its hash and lazy shortcut, material and drawish endings, pawn
// structure with the pawn hash, piece activity, king safety and passed pawns, the personality
// parameters, and the interface to the endgame bitbase library.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"
#include "position/position.h"

// A mate, or a bitbase win, one ply nearer the root is worth this much more.
constexpr int MATE_STEP = 40;

// ---------------------------------------------------------------------------------------------
// Personality
// ---------------------------------------------------------------------------------------------

// Margins (centipawns) and percentage scales of one game phase, in file order.
struct Personality {
    int futl_margin;
    int exchange_scale;
    int bishop_pair_scale;
    int king_safety_scale;
    int mobility_scale;
    int pawn_structure_scale;
    int passed_pawn_scale;
    int rook_on_7th_scale;
    int lazy_margin;
};
// The built-in values, the same as run/personality/default.per, so that an engine started
// without a personality plays at full strength.
constexpr Personality DEFAULT_PERSONALITY = {300, 100, 100, 100, 100, 100, 100, 100, 150};

// Phase 0: more than 28 units of piece material and a castling right left; phase 1: more than
// 28 units, no castling right; phase 2: 28 units or fewer. DEFAULT_PERSONALITY until one is
// loaded.
extern Personality personalities[3];

// The phase boundary in units of piece material (queen 9, rook 5, minors 3), and the
// personality of the phase of s's position.
constexpr int MIDDLEGAME_MATERIAL = 28;
inline const Personality* phase_personality(const SearchState& s) {
    if (s.piece_material[WHITE] + s.piece_material[BLACK] <= MIDDLEGAME_MATERIAL)
        return &personalities[2];
    return s.castling == 0 ? &personalities[1] : &personalities[0];
}

// Reads "personality/<name>.per" into record, each value clamped to its range (scales 0 to 400,
// margins 0 to 1000) with a warning; a name with a path separator is refused. False (after a
// message, record untouched) when the file is refused or cannot be opened.
bool load_personality(const char* name, Personality& record);

// ---------------------------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------------------------

// Fills position's psq_table (material plus placement by piece code and square) from the
// weights (eval/weights.h); again after changing them, before positions are set up.
void init_psq_table();

// eval_flags bits of a frame.
constexpr int EVAL_NO_LAZY_BASE = 1;
constexpr int EVAL_WHITE_KING_ATTACKED = 2;
constexpr int EVAL_BLACK_KING_ATTACKED = 4;

// How much of the evaluation a caller needs: all of it, the lazy shortcut when its value lies
// beyond the lazy margin outside the window, or the lazy shortcut whenever it is allowed.
enum EvalMode : int { EVAL_FULL = 0, EVAL_LAZY_BEYOND_MARGIN = 1, EVAL_LAZY = 2 };

// Score in centipawns from the side to move. Leaves the result in s.frame->eval_score.
int evaluate(SearchState& s, EvalMode mode);
// Bonus for the side to move of s, given the eval_flags of its evaluation.
int tempo_bonus(const SearchState& s, int flags);
void side_to_move_bonus(SearchState& s);

bool material_eval(SearchState& s, int& material, int win_scale[2]);
int pawn_eval(SearchState& s);
// The same without the pawn hash.
int pawn_eval_unhashed(SearchState& s);
void piece_eval(SearchState& s);
// Side's threats: the other side's men attacked by cheaper men or left undefended. Reads
// the finished maps.
int threat_eval(const SearchState& s, int side);
int passed_pawn_eval(SearchState& s);
int king_safety(SearchState& s, int attacker);

// Shared hash tables of the evaluation, sized by the hash commands. Each entry is two atomic
// words, the key stored xor the data, so a torn entry written by another thread never matches.
struct EvalHashEntry {
    std::atomic<uint64_t> check;   // key ^ data
    std::atomic<uint64_t> data;    // score (16) | fast << 16 | flags << 32, White's view
};
struct PawnHashEntry {
    std::atomic<uint64_t> check;   // pawn_key ^ data
    std::atomic<uint64_t> data;    // score (16) | passed files << 16 (White low byte)
};
static_assert(sizeof(EvalHashEntry) == 16 && sizeof(PawnHashEntry) == 16, "16-byte entries");
extern EvalHashEntry* eval_table;
extern uint32_t eval_mask;
// Starts loading the evaluation entry of a position key into the cache.
inline void eval_prefetch(uint64_t key) { __builtin_prefetch(&eval_table[key & eval_mask]); }
extern StatCounter eval_probes, eval_hits;
extern PawnHashEntry* pawn_table;
extern uint32_t pawn_mask;
extern StatCounter pawn_probes, pawn_hits;

// Allocation: false (old table kept) when the memory cannot be had or entries is no power of
// two.
bool hash_alloc_pawn(uint32_t entries);
bool hash_alloc_eval(uint32_t entries);
void eval_hash_set_defaults();
void eval_hash_clear();
void eval_hash_reset_counters();
// The size commands: print their line, or a message and keep the old table.
void hash_command_pht(int megabytes);
void hash_command_eht(int megabytes);
// Hit rates for the statistics line: 100 * hits / (probes + 1).
unsigned hash_hit_rate_pawn();
unsigned hash_hit_rate_eval();

// ---------------------------------------------------------------------------------------------
// Endgame bitbases
// ---------------------------------------------------------------------------------------------

constexpr int EGBB_NOT_FOUND = 99999;
constexpr int EGBB_PATH_SIZE = 256;

extern char egbb_path[EGBB_PATH_SIZE];
extern int egbb_cache_size;     // megabytes until the loader runs, bytes afterwards
extern int egbb_load_type;
extern std::atomic<int> egbb_loaded;
extern std::atomic<int> bitbases_ready;
// Set by the think driver for each iteration: probe_bitbases probes freely up to this ply.
extern int probe_depth;

// Sets egbb_path; false (path unchanged) when it does not fit.
bool set_egbb_path(const char* path);
// The library's file name for a bitbase directory; false when it would not fit in size.
bool egbb_library_name(const char* path, char* out, int size);
// Body of the loader thread, and the call that starts it in the background.
void load_bitbases();
void start_bitbase_loader();
bool probe_position(const SearchState& s, int& score);
bool probe_bitbases(SearchState& s);
