// The evaluation's weights: every number of the terms that tuning may change, in one record.
//
// The engine reads the record directly (plain loads, no indirection). tools/tune changes its
// fields at run time, calls init_psq_table() when material or placement values changed, and
// writes the record back as the source of weights.cpp. Tables are given from White's side
// (Black reads them with the rank mirrored); square diagrams are written rank 8 first, as they
// read on a board; rows of eight are by file, a to h.
//
// Fixed shapes and structural numbers (attack-map weights, thresholds, the mobility weight of
// each square) stay named constants in the file of their term.
#pragma once

struct EvalWeights {
    // Material by kind (index = piece kind: 0 and 1 unused, queen 2 .. pawn 6).
    int material[7];
    // Placement by kind, added to the material (position's psq_table is built from both).
    int queen_squares[64];
    int rook_squares[64];
    int bishop_squares[64];
    int knight_squares[64];
    int pawn_squares[64];
    // King placement while the enemy queen is on with material, and in the ending.
    int king_middlegame_squares[64];
    int king_endgame_squares[64];

    // Fixed patterns of one side (fast part).
    int bishop_trapped;          // on a7/h7 (or b8/g8 behind an enemy pawn) by the b6/g6 pawn
    int bishop_trapped_shut;     // the same with the c7/f7 pawn closing the way out
    int knight_trapped;          // on a7/h7 by enemy pawns on b7 and c6 (g7 and f6)
    int king_beside_rook;        // king walked to the rook's side instead of castling
    int bishop_rim_shut;         // bishop on a6/h6 that the b5/g5 pawn shuts in
    int knight_far_corner;       // knight on a8/h8 with an enemy pawn next to it
    int centre_pawn_blocked;     // d2/e2 pawn with its square ahead occupied
    int queen_out_early;         // queen off the back two ranks while castling is to come
    int castle_path_kingside;    // squares between king and rook cleared
    int castle_path_queenside;

    // Material balance.
    int exchange_unit;           // imbalance bonus unit (scaled by exchange_scale)
    int pair_vs_no_minor;        // bishop pair against no minor piece (bishop_pair_scale)
    int pair_vs_knights;         // against knights only
    int pair_vs_bishop;          // against a bishop
    int knight_per_pawn;         // per own pawn above five, for each knight
    int rook_per_pawn;           // per own pawn below five, for each rook

    // Pawn structure (pawn_structure_scale).
    int rook_pawn;
    int side_by_side;
    int doubled[8];
    int isolated[8];
    int backward[8];             // halved when the file ahead is blocked
    // Passed pawn base by the owner's rank (ranks 2 to 7 hold pawns); candidates get half.
    int passed_rank[8];

    // Pieces.
    int pin;                     // piece pinned (or skewered) against the king, queen or rook
    int bishop_rim;              // bishop on the a/h file next to an own or enemy pawn
    int rook_on_pawn_rank;       // rook on the rank of the rearmost enemy pawns, ending only
    int rook_behind_passer;
    int connected_rooks;
    // Mobility in sixteenths of the weighted reachable squares (mobility_scale): all reachable
    // squares and those the enemy does not cover.
    int knight_mobility_all;
    int knight_mobility_safe;
    int bishop_mobility_all;
    int bishop_mobility_safe;
    int rook_mobility_all;
    int rook_mobility_safe;
    int queen_mobility_all;
    int queen_mobility_safe;
    // Minor piece outposts (bishops get half), by square.
    int outpost_squares[64];
    // Rooks (2) and queens (3) on the seventh rank (rook_on_7th_scale), and rooks on open (2)
    // and half-open (1) files, by count.
    int seventh_rank[18];
    int open_file[13];
    // Nearness to the enemy king, read by king safety: by king distance, and for rooks on
    // open files by file distance.
    int tropism_distance[8];
    int tropism_file[8];

    // King safety (king_safety_scale).
    int king_attack[64];         // by attack index
    int shield;                  // per shield point
    int storm_base;              // pawn storm: base minus storm_rank per rank sum
    int storm_rank;
    int open_king_file;
    int open_next_file;

    // Passed pawns and endings.
    int pawn_majority;           // pawn ending with more pawns
    int king_activity[8];        // pawn ending: king nearer the pawns, by file difference
    int pawns_vs_knight[4];      // pawns against a lone knight: narrow, wide; + passer
    // Side to move, and side to move against a king under heavy attack.
    int tempo;
    int tempo_attack;
};

extern EvalWeights weights;

// Entry of a diagram (rank 8 first) for a 0x88 square seen from White.
inline int diagram_index(int sq) { return (7 - (sq >> 4)) * 8 + (sq & 7); }
