// Game-result detection after every move of the game: mate, stalemate, repetition, the
// fifty-move rule and insufficient material, announced with the protocol's result lines.
#include "frontend/frontend.h"
#include "movegen/movegen.h"

namespace {

constexpr int REPETITIONS_BEFORE = 2;      // earlier occurrences that make a third
constexpr int INSUFFICIENT_MATERIAL = 3;   // a lone minor piece at most

}  // namespace

GameResult check_game_result(SearchState& s) {
    // 1-2. Mate or stalemate.
    s.frame->move_count = 0;
    generate_legal(s);
    if (s.frame->move_count == 0) {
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
    if (earlier_occurrences(s, REPETITIONS_BEFORE) >= REPETITIONS_BEFORE) {
        print_out("1/2-1/2 {Draw by repetition}\n");
        return DRAWN;
    }

    // 4. Fifty moves without a capture or a pawn move.
    if (fifty_moves_played(s)) {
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
