// Personality parameters: the margins and evaluation scales of the three game phases, read
// from "personality/<name>.per" as pairs of a parameter name and a decimal value. Each value
// is kept within its range below, so no setting can overflow the evaluation's arithmetic.
#include <algorithm>
#include <cstring>
#include <string>

#include "eval/eval.h"
#include "util/output.h"
#include "util/text.h"

Personality personalities[3] = {DEFAULT_PERSONALITY, DEFAULT_PERSONALITY, DEFAULT_PERSONALITY};

namespace {

constexpr const char* PERSONALITY_DIR = "personality/";
constexpr const char* PERSONALITY_SUFFIX = ".per";
constexpr int TEXT_SIZE = 2048;        // kept lines of one file, terminator included
constexpr int MAX_WORDS = 255;         // names and values of one file

// Scales run from switching a term off to four times its weight; margins from none to more
// than a rook. Beyond these the evaluation stops meaning anything long before int overflows.
constexpr int MAX_SCALE = 400;
constexpr int MAX_MARGIN = 1000;

struct Parameter {
    const char* name;
    int Personality::*field;
    int max;   // the least value is 0
};

// The names a file may set, in record order.
constexpr Parameter parameters[] = {
    {"futl_margin", &Personality::futl_margin, MAX_MARGIN},
    {"exchange_scale", &Personality::exchange_scale, MAX_SCALE},
    {"bishop_pair_scale", &Personality::bishop_pair_scale, MAX_SCALE},
    {"king_safety_scale", &Personality::king_safety_scale, MAX_SCALE},
    {"mobility_scale", &Personality::mobility_scale, MAX_SCALE},
    {"pawn_structure_scale", &Personality::pawn_structure_scale, MAX_SCALE},
    {"passed_pawn_scale", &Personality::passed_pawn_scale, MAX_SCALE},
    {"rook_on_7th_scale", &Personality::rook_on_7th_scale, MAX_SCALE},
    {"lazy_margin", &Personality::lazy_margin, MAX_MARGIN},
};

const Parameter* find_parameter(const char* word) {
    for (const Parameter& p : parameters) {
        if (std::strcmp(p.name, word) == 0) return &p;
    }
    return nullptr;
}

}  // namespace

bool load_personality(const char* name, Personality& record) {
    // 1. The file's lines but for comments and empty ones; the file must lie in the
    //    personality folder itself.
    if (std::strpbrk(name, "/\\")) {
        print_out("Personality %s refused: the name must not hold a path separator.\n", name);
        return false;
    }
    const std::string file_name = std::string(PERSONALITY_DIR) + name + PERSONALITY_SUFFIX;
    static char text[TEXT_SIZE];
    bool text_cut = false;
    if (!read_settings_lines(file_name.c_str(), text, sizeof text, text_cut)) {
        print_out("Personality %s not found!\n", name);
        return false;
    }

    // 2. They go to the log as read.
    print_log("========== %s ===============\n", name);
    print_log("%s", text);
    print_log("\n");
    if (text_cut) {
        print_out("Warning: personality %s holds more than %d characters of settings; the "
                  "rest is ignored.\n", name, TEXT_SIZE - 1);
    }

    // 3. Split into words and take them as name and value pairs.
    char* words[MAX_WORDS + 1];
    int count = split_words(text, words, MAX_WORDS);
    if (count > MAX_WORDS) {
        print_out("Warning: personality %s holds more than %d words; the rest is ignored.\n",
                  name, MAX_WORDS);
        count = MAX_WORDS;
    }
    for (int i = 0; i < count; ++i) {
        const Parameter* p = find_parameter(words[i]);
        if (!p) {
            // A misspelt name's value is reported on its own as well.
            print_out("unknown command: %s\n", words[i]);
            continue;
        }
        if (i + 1 >= count) continue;
        const int value = parse_int(words[++i]);
        const int kept = std::clamp(value, 0, p->max);
        if (kept != value) {
            print_out("Warning: personality %s sets %s %d, outside 0 to %d; %d is used.\n", name,
                      p->name, value, p->max, kept);
        }
        record.*(p->field) = kept;
    }
    return true;
}
