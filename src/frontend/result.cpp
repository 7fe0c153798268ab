// Game-result detection after every move of the game: mate, stalemate, repetition, the
// fifty-move rule and insufficient material, announced with the protocol's result lines.
#include "frontend/frontend.h"
#include "movegen/movegen.h"

namespace {

constexpr int GAME_ON = 0, WHITE_WINS = 1, BLACK_WINS = 2, DRAWN = 3;
constexpr int FIFTY_MOVE_PLIES = 100;
constexpr int REPETITIONS_BEFORE = 2;      // earlier occurrences that make a third
constexpr int INSUFFICIENT_MATERIAL = 3;   // a lone minor piece at most

// Whether the side to move has a legal move; the current frame's list is scratch space.
bool has_legal_move(SearchState& s) {
    PlyFrame& f = *s.frame;
    f.move_count = 0;
    generate_captures(s);
    generate_quiets(s);
    const int count = f.move_count;
    for (int i = 0; i < count; ++i) {
        make_move(s, f.moves[i]);
        // After the move the mover is s.other_side; its king must not stand attacked.
        const bool legal = !square_attacked(s, s.side, king_square(s, s.other_side));
        unmake_move(s);
        if (legal) return true;
    }
    return false;
}

// Earlier occurrences of the current position with the same side to move, counted back over
// the reversible plies since the set-up.
int earlier_occurrences(const SearchState& s) {
    if (s.history_len < 2 || s.halfmove_clock < 2) return 0;
    int found = 0;
    int compared = 0;
    for (int i = s.history_len - 2; i >= oldest_record(s) && compared < s.halfmove_clock / 2;
         i -= 2, ++compared) {
        if (record(s, i).key == s.key) ++found;
    }
    return found;
}

}  // namespace

int check_game_result(SearchState& s) {
    // 1-2. Mate or stalemate.
    if (!has_legal_move(s)) {
        if (in_check(s)) {
            if (s.side == BLACK) {
                print_out("1-0 {White mates}\n");
                return WHITE_WINS;
            }
            print_out("0-1 {Black mates}\n");
            return BLACK_WINS;
        }
        print_out("1/2-1/2 {Stalemate}\n");
        return DRAWN;
    }

    // 3. The same position for the third time.
    if (earlier_occurrences(s) >= REPETITIONS_BEFORE) {
        print_out("1/2-1/2 {Draw by repetition}\n");
        return DRAWN;
    }

    // 4. Fifty moves without a capture or a pawn move.
    if (s.halfmove_clock >= FIFTY_MOVE_PLIES) {
        print_out("1/2-1/2 {Draw by fifty move rule}\n");
        return DRAWN;
    }

    // 5. No pawns and at most one minor piece on the board.
    if (s.pawn_count[WHITE] + s.pawn_count[BLACK] == 0 &&
        s.piece_material[WHITE] + s.piece_material[BLACK] <= INSUFFICIENT_MATERIAL) {
        print_out("1/2-1/2 {Draw by insufficent material}\n");
        return DRAWN;
    }

    // 6. The game goes on.
    return GAME_ON;
}
