// The tokenizer and the number reader of commands and settings.
#include "util/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/output.h"

namespace {

constexpr const char* SEPARATORS = " \n\r\t";

}  // namespace

int parse_int(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

int tokenize(char* text, char** tokens) {
    int n = 0;
    char* p = text;
    while (*p) {
        p += std::strspn(p, SEPARATORS);
        if (!*p) break;
        char* end = p + std::strcspn(p, SEPARATORS);
        if (n < MAX_TOKENS - 1) tokens[n] = p;
        ++n;
        if (!*end) break;
        *end = '\0';
        p = end + 1;
    }
    if (n > MAX_TOKENS - 1) {
        print_out("Warning: more than %d words in one line; the rest is ignored.\n",
                  MAX_TOKENS - 1);
        n = MAX_TOKENS - 1;
    }
    tokens[n] = nullptr;
    return n;
}
