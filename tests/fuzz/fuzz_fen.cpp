// libFuzzer target: any text given to the FEN reader is either refused, leaving the position
// as it was, or gives a position every routine can work on.
#include <cstddef>
#include <cstdint>
#include <string>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "movegen/movegen.h"
#include "search/search.h"

namespace {

SearchState& state() {
    static SearchState* s = [] {
        init_delta_table();
        init_psq_table();
        hash_set_defaults();
        auto* fresh = new SearchState();
        set_start_position(*fresh);
        return fresh;
    }();
    return *s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SearchState& s = state();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const uint64_t key_before = s.key;
    if (!set_fen(s, text.c_str())) {
        if (s.key != key_before || !board_is_ok(s)) __builtin_trap();
        return 0;
    }
    if (!board_is_ok(s)) __builtin_trap();
    // Every generator, the exchange evaluator and a short perft on the accepted position.
    s.frame->move_count = 0;
    if (in_check(s)) {
        generate_evasions(s);
    } else {
        generate_all(s);
        generate_quiet_checks(s);
    }
    for (int i = 0; i < s.frame->move_count; ++i) (void)see(s, s.frame->moves[i]);
    (void)perft(s, 2);
    if (!board_is_ok(s)) __builtin_trap();
    set_start_position(s);
    return 0;
}
