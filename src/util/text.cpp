// The settings file reader, the tokenizer and the number reader of commands and settings.
#include "util/text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/output.h"

namespace {

// Shared by the word splitter and parse_seconds_ms, which skips these characters to find the sign.
constexpr const char* SEPARATORS = " \n\r\t";

}  // namespace

int parse_int(const char* text) {
    if (!text) return 0;
    errno = 0;
    const long v = std::strtol(text, nullptr, 10);
    // strtol saturates at the limits of long, so these two tests clamp correctly whether long is
    // 32 or 64 bits.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

// Only the first character after an optional sign is tested: "-5x" passes, "-" does not.
bool is_number(const char* word) {
    if (!word) return false;
    if (*word == '+' || *word == '-') ++word;
    return *word >= '0' && *word <= '9';
}

int64_t parse_seconds_ms(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    long long whole = std::strtoll(text, &end, 10);
    whole = whole > INT_MAX ? INT_MAX : whole < INT_MIN ? INT_MIN : whole;
    int64_t fraction = 0;
    if (*end == '.') {
        // "1.2345" adds 200, 30 and 4, then scale is 0, giving 1234 ms.
        int scale = 100;   // 0 past the millisecond digit
        for (const char* d = end + 1; *d >= '0' && *d <= '9'; ++d, scale /= 10)
            fraction += (*d - '0') * scale;
    }
    // The sign comes from the text because whole loses it at zero: "-0.5" gives 0 - 500 = -500.
    const char* first = text + std::strspn(text, SEPARATORS);
    return int64_t(whole) * 1000 + (*first == '-' ? -fraction : fraction);
}

bool read_settings_lines(const char* path, char* text, size_t size, bool& cut) {
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    size_t used = 0;
    text[0] = '\0';
    cut = false;
    char line[READ_SIZE];
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == '/' || line[0] == '\n') continue;
        const size_t len = std::strlen(line);
        // Once one line does not fit, all later ones are dropped too, so text holds an unbroken
        // run from the start.
        if (cut || used + len + 1 > size) {
            cut = true;
            continue;
        }
        std::memcpy(text + used, line, len + 1);
        used += len;
    }
    std::fclose(f);
    return true;
}

// Cuts text in place, so the words point into it. Returns the full count, even above max_words;
// words needs max_words + 1 slots for the closing nullptr.
int split_words(char* text, char** words, int max_words) {
    int n = 0;
    char* p = text;
    while (*p) {
        p += std::strspn(p, SEPARATORS);
        if (!*p) break;
        char* end = p + std::strcspn(p, SEPARATORS);
        if (n < max_words) words[n] = p;
        ++n;
        if (!*end) break;
        *end = '\0';
        p = end + 1;
    }
    words[n < max_words ? n : max_words] = nullptr;
    return n;
}

int tokenize(char* text, char** tokens) {
    const int n = split_words(text, tokens, MAX_TOKENS - 1);
    if (n <= MAX_TOKENS - 1) return n;
    print_out("Warning: more than %d words in one line; the rest is ignored.\n", MAX_TOKENS - 1);
    return MAX_TOKENS - 1;
}
