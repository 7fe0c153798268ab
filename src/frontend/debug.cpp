// Debug and test commands over the game position: the undo records, the legal moves, and the
// perft count, which walks the tree with the search's own move picker.
#include "frontend/frontend.h"
#include "movegen/movegen.h"
#include "search/search.h"

namespace {

// Plies beyond which perft stops descending (the last frame of the stack).
constexpr int PERFT_MAX_PLY = MAX_PLY - 1;

void print_square(int sq) {
    char text[3];
    square_to_string(sq, text);
    print_out("%s", text);
}

}  // namespace

void print_history(const SearchState& s) {
    for (int i = oldest_record(s); i < s.history_len; ++i) {
        const UndoRecord& r = record(s, i);
        print_out("%d. ", i);
        print_move_fields(r.move);
        print_out(" cst=%d ep=", r.castling);
        print_square(r.ep_square);
        print_out(" fif=%d chk=%d", r.halfmove_clock, r.check_state);
        print_out(" hkey 0x%llx", static_cast<unsigned long long>(r.key));
        print_out("\n");
    }
}

void list_moves(SearchState& s) {
    PlyFrame& f = *s.frame;
    f.move_count = 0;
    generate_legal(s);
    for (int i = 0; i < f.move_count; ++i) {
        print_move_fields(f.moves[i]);
        print_out("\n");
    }
}

void command_perft(int depth) {
    // Depth 0 would count the root's moves as if it were 1: a wrong answer, not a count.
    if (depth < 1) {
        print_out("Error (perft takes a depth of 1 or more): %d\n", depth);
        return;
    }
    const int64_t count = perft(main_state, depth);
    print_out("\nnodes %lld\n", static_cast<long long>(count));
}

int64_t perft(SearchState& s, int depth) {
    const int start_ply = s.search_ply;
    int64_t count = 0;
    s.nodes = 0;
    s.frame->depth = depth;
    s.frame->stage = STAGE_NEW;
    // The picker trusts its hash move; perft has none.
    s.frame->hash_move = MOVE_NONE;
    for (;;) {
        // The picker returns legal moves only: the last ply's moves are counted, not made.
        if (s.frame->depth <= 1) {
            while (next_move(s)) count += 1;
        } else if (const Move m = next_move(s)) {
            make_move(s, m);
            step_up(s);
            s.frame->depth = (s.frame - 1)->depth - 1;
            s.frame->stage = STAGE_NEW;
            s.frame->hash_move = MOVE_NONE;
            if (s.search_ply < PERFT_MAX_PLY) {
                if (s.search_ply == 1) print_out(".");
                continue;
            }
        }
        // Back up.
        if (s.search_ply == start_ply) break;
        step_down(s);
        unmake_move(s);
    }
    s.nodes = uint64_t(count);
    return count;
}
