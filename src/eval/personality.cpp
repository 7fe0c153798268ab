// Personality parameters: the margins and evaluation scales of the three game phases, read
// from "personality/<name>.per" as pairs of a parameter name and a decimal value.
#include <cstdio>
#include <cstring>
#include <string>

#include "eval/eval.h"
#include "util/output.h"
#include "util/text.h"

Personality personalities[3];

namespace {

constexpr const char* PERSONALITY_DIR = "personality/";
constexpr const char* PERSONALITY_SUFFIX = ".per";
constexpr int TEXT_SIZE = 2048;        // kept lines of one file, terminator included
constexpr int MAX_WORDS = 255;         // names and values of one file
constexpr const char* SEPARATORS = " \t\r\n";

struct Parameter {
    const char* name;
    int Personality::*field;
};

// The names a file may set, in record order.
constexpr Parameter parameters[] = {
    {"futl_margin", &Personality::futl_margin},
    {"exchange_scale", &Personality::exchange_scale},
    {"bishop_pair_scale", &Personality::bishop_pair_scale},
    {"king_safety_scale", &Personality::king_safety_scale},
    {"mobility_scale", &Personality::mobility_scale},
    {"pawn_structure_scale", &Personality::pawn_structure_scale},
    {"passed_pawn_scale", &Personality::passed_pawn_scale},
    {"rook_on_7th_scale", &Personality::rook_on_7th_scale},
    {"lazy_margin", &Personality::lazy_margin},
};

const Parameter* find_parameter(const char* word) {
    for (const Parameter& p : parameters) {
        if (std::strcmp(p.name, word) == 0) return &p;
    }
    return nullptr;
}

}  // namespace

bool load_personality(const char* name, Personality& record) {
    // 1. Open the file.
    const std::string file_name = std::string(PERSONALITY_DIR) + name + PERSONALITY_SUFFIX;
    FILE* f = std::fopen(file_name.c_str(), "r");
    if (!f) {
        print_out("Personality %s not found!\n", name);
        return false;
    }

    // 2. Keep every line that is not a comment or empty; whole lines only, so that a file too
    //    long for the buffer loses its last lines rather than half a name.
    static char text[TEXT_SIZE];
    size_t used = 0;
    text[0] = '\0';
    bool text_cut = false;
    char line[READ_SIZE];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '/' || line[0] == '\n') continue;
        const size_t len = std::strlen(line);
        if (text_cut || used + len + 1 > sizeof text) {
            text_cut = true;
            continue;
        }
        std::memcpy(text + used, line, len + 1);
        used += len;
    }
    std::fclose(f);

    // 3. The kept lines go to the log as read.
    print_log("========== %s ===============\n", name);
    print_log("%s", text);
    print_log("\n");
    if (text_cut) {
        print_out("Warning: personality %s holds more than %d characters of settings; the "
                  "rest is ignored.\n", name, TEXT_SIZE - 1);
    }

    // 4. Split into words and take them as name and value pairs.
    char* words[MAX_WORDS];
    int count = 0;
    bool words_cut = false;
    char* rest = nullptr;
    for (char* w = strtok_r(text, SEPARATORS, &rest); w;
         w = strtok_r(nullptr, SEPARATORS, &rest)) {
        if (count == MAX_WORDS) {
            words_cut = true;
            break;
        }
        words[count++] = w;
    }
    if (words_cut) {
        print_out("Warning: personality %s holds more than %d words; the rest is ignored.\n",
                  name, MAX_WORDS);
    }
    for (int i = 0; i < count; ++i) {
        const Parameter* p = find_parameter(words[i]);
        if (!p) {
            // A misspelt name's value is reported on its own as well.
            print_out("unknown command: %s\n", words[i]);
            continue;
        }
        if (i + 1 < count) record.*(p->field) = parse_int(words[++i]);
    }
    return true;
}
