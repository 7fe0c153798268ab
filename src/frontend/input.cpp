// Input while thinking: the kept line, the line reader shared with the command loop, the poll
// of input and time during a search, and the thinking line.
#include <cstring>

#include "frontend/frontend.h"
#include "platform/platform.h"
#include "search/search.h"

char kept_line[READ_SIZE];
int kept_line_ready = 0;
int kept_line_length = 0;

bool read_line(char* buffer) {
    if (kept_line_ready) {
        if (buffer != kept_line) std::memcpy(buffer, kept_line, READ_SIZE);
        kept_line_length = 0;
        kept_line_ready = 0;
    } else if (!input_read_line(buffer, READ_SIZE)) {
        return false;
    }
    print_log(">%s", buffer);
    return true;
}

void check_input(SearchState&) {}
void print_pv(SearchState&, int) {}
