// Thinking output: the line printed for each new best root move and exact iteration, as an
// xboard thinking line or a UCI info line, and UCI's report of the root move being searched.
#include "search/search.h"
#include "search/search_internal.h"
#include "util/output.h"

ThinkingProtocol thinking_protocol = ThinkingProtocol::Xboard;

namespace {

// Scores beyond these are mates; they are shown as 10000 minus the distance in plies.
constexpr int MATE_DISPLAY_LIMIT = 17200;
constexpr int MATE_DISPLAY_BASE = 10000;
// UCI names the root move being searched only in searches longer than this.
constexpr int CURRMOVE_AFTER_MS = 1000;

// The line of the root frame, each move written in its own position (the position is walked
// and restored).
void print_line(SearchState& s, void (*write)(Move, char*)) {
    const PlyFrame& root = s.frames[0];
    const int length = root.pv_length;
    int made = 0;
    char text[8];
    for (int i = 0; i < length && root.pv[i] && s.search_ply < MAX_PLY - 1; ++i) {
        write(root.pv[i], text);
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

void print_xboard_pv(SearchState& s, int score) {
    int shown = score;
    if (score > MATE_DISPLAY_LIMIT)
        shown = MATE_DISPLAY_BASE - ((MATE_SCORE - score) * (s.search_ply + 1)) / MATE_STEP;
    else if (score < -MATE_DISPLAY_LIMIT)
        shown = ((MATE_SCORE + score) * (s.search_ply + 1)) / MATE_STEP - MATE_DISPLAY_BASE;
    print_out("%d %d %d %lld ", think_state.depth, shown, think_elapsed_ms() / 10,
              static_cast<long long>(s.nodes));
    print_line(s, move_to_string);
}

// "score cp N" or "score mate M" (moves, negative when the engine is mated). A side mated at
// ply p scores MATE_STEP * (p + 1) - MATE_SCORE for the side to move there.
void print_uci_score(int score) {
    if (score > MATE_DISPLAY_LIMIT) {
        const int plies = (MATE_SCORE - MATE_STEP - score) / MATE_STEP;
        print_out("score mate %d", (plies + 1) / 2);
    } else if (score < -MATE_DISPLAY_LIMIT) {
        const int plies = (MATE_SCORE - MATE_STEP + score) / MATE_STEP;
        print_out("score mate -%d", plies / 2);
    } else {
        print_out("score cp %d", score);
    }
}

void print_uci_pv(SearchState& s, int score, HashBound bound) {
    const int ms = think_elapsed_ms();
    const long long nodes = static_cast<long long>(s.nodes);
    const long long nps = ms > 0 ? nodes * 1000 / ms : 0;
    const int sel_depth = s.sel_depth > think_state.depth ? s.sel_depth : think_state.depth;
    print_out("info depth %d seldepth %d ", think_state.depth, sel_depth);
    print_uci_score(score);
    if (bound == HASH_LOWER) print_out(" lowerbound");
    else if (bound == HASH_UPPER) print_out(" upperbound");
    print_out(" nodes %lld nps %lld time %d hashfull %d tbhits %d pv", nodes, nps, ms,
              hash_full_permille(), s.egbb_probes);
    print_line(s, move_to_coordinates);
}

}  // namespace

void print_pv(SearchState& s, int score, HashBound bound) {
    if (thinking_protocol == ThinkingProtocol::Silent) return;
    if (thinking_protocol == ThinkingProtocol::Uci) {
        print_uci_pv(s, score, bound);
        return;
    }
    if (pv_style == 1) return;
    print_xboard_pv(s, score);
}

void report_root_move(Move m, int number) {
    if (thinking_protocol != ThinkingProtocol::Uci || think_elapsed_ms() < CURRMOVE_AFTER_MS) return;
    char text[8];
    move_to_coordinates(m, text);
    print_out("info depth %d currmove %s currmovenumber %d\n", think_state.depth, text, number);
}
