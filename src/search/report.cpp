// Thinking output: the line printed for each new best root move and exact iteration.
#include "search/search.h"
#include "search/search_internal.h"
#include "util/output.h"

namespace {

// Scores beyond these are mates; they are shown as 10000 minus the distance in plies.
constexpr int MATE_DISPLAY_LIMIT = 17200;
constexpr int MATE_DISPLAY_BASE = 10000;

}  // namespace

void print_pv(SearchState& s, int score) {
    if (pv_style == 1) return;

    int shown = score;
    if (score > MATE_DISPLAY_LIMIT)
        shown = MATE_DISPLAY_BASE - ((MATE_SCORE - score) * (s.search_ply + 1)) / MATE_STEP;
    else if (score < -MATE_DISPLAY_LIMIT)
        shown = ((MATE_SCORE + score) * (s.search_ply + 1)) / MATE_STEP - MATE_DISPLAY_BASE;
    const int elapsed = think_elapsed_ms();
    print_out("%d %d %d %lld ", think_state.depth, shown, elapsed / 10,
              static_cast<long long>(s.nodes));

    // Walk the line on the position so that each move is written in its own position.
    const PlyFrame& root = s.frames[0];
    const int length = root.pv_length;
    int made = 0;
    char text[8];
    for (int i = 0; i < length && root.pv[i] && s.search_ply < MAX_PLY - 1; ++i) {
        move_to_string(root.pv[i], text);
        print_out(" %s", text);
        make_move(s, root.pv[i]);
        step_up(s);
        ++made;
    }
    print_out("\n");
    while (made-- > 0) {
        step_down(s);
        unmake_move(s);
    }
}
