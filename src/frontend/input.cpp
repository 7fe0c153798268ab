// Input while thinking: the kept line, the line reader shared with the command loop, and the
// poll of input during a search (the search's clock looks at the time).
//
// Only the thread of slot 0 (the command loop's own thread) polls, so the kept line needs no
// lock; think_state.abort is the one flag the other search threads read.
#include <cstring>

#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/search.h"

char kept_line[INPUT_LINE_SIZE];
int kept_line_ready = 0;
int kept_line_length = 0;

namespace {

// Answer to ".": elapsed centiseconds, nodes, depth, moves left and total at the root, and the
// root move being searched.
void print_status(const SearchState& s, int elapsed) {
    const PlyFrame& root = s.frames[0];
    char text[8];
    move_to_string(root.current_move, text);
    print_out("stat01: %d %lld %d %d %d %s\n", elapsed / 10, static_cast<long long>(s.nodes),
              think_state.depth, root.move_count - root.move_index - 1, root.move_count, text);
}

}  // namespace

LineRead read_line(char* buffer) {
    if (kept_line_ready) {
        if (buffer != kept_line) std::memcpy(buffer, kept_line, INPUT_LINE_SIZE);
        kept_line_length = 0;
        kept_line_ready = 0;
    } else {
        const LineRead r = input_read_line(buffer, INPUT_LINE_SIZE);
        if (r == LineRead::END) return r;
        if (r == LineRead::TOO_LONG) {
            print_log(">(a line of more than %d bytes)\n", INPUT_LINE_SIZE - 2);
            print_out("Error (line too long): a line of more than %d bytes is ignored\n",
                      INPUT_LINE_SIZE - 2);
            return r;
        }
    }
    print_log(">%s", buffer);
    return LineRead::LINE;
}

bool check_input(SearchState& s, int elapsed) {
    // UCI reads its own lines.
    if (uci_protocol()) return uci_check_input(s, elapsed);
    // "." asks for the status and the search goes on; any other line stops the search and
    // waits in kept_line for the command loop; end of input stops it too.
    if (!input_pending()) return false;
    const LineRead r = read_line(kept_line);
    if (r == LineRead::END) {
        think_state.abort.store(1, std::memory_order_relaxed);
        return true;
    }
    // A dropped line is no command: the search goes on.
    if (r == LineRead::TOO_LONG) return true;
    if (kept_line[0] == '.') {
        print_status(s, elapsed);
        return true;
    }
    kept_line_ready = 1;
    think_state.abort.store(1, std::memory_order_relaxed);
    return true;
}
