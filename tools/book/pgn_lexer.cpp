// Tokens of PGN and opening-line files. Comments, variations, NAGs, move numbers, escape lines
// and byte-order marks are dropped here; the caller sees tags, line starts, move words and
// results only.
#include "pgn_lexer.h"

#include <array>
#include <cstring>

namespace {

constexpr size_t READ_CHUNK = 1 << 20;

// The data in view: the file buffer, or the text block.
inline const unsigned char* data_of(const PgnLexer& lx) {
    return lx.file ? lx.buffer.data() : reinterpret_cast<const unsigned char*>(lx.memory);
}

bool refill(PgnLexer& lx) {
    if (!lx.file || lx.eof) return false;
    const size_t n = std::fread(lx.buffer.data(), 1, READ_CHUNK, lx.file);
    lx.pos = 0;
    lx.end = n;
    if (n == 0) lx.eof = true;
    return n != 0;
}

inline int peek(PgnLexer& lx) {
    if (lx.pos >= lx.end && !refill(lx)) return EOF;
    return data_of(lx)[lx.pos];
}

inline int get(PgnLexer& lx) {
    const int c = peek(lx);
    if (c == EOF) return EOF;
    ++lx.pos;
    lx.line_start = c == '\n' || c == '\r';
    if (c == '\n') ++lx.line;
    return c;
}

// Control characters (a DOS end-of-file mark, stray NULs) count as spaces.
constexpr bool is_space(int c) { return c == ' ' || (c >= 0 && c < 32) || c == 127; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
// Characters that end any word, as a table: the lexer asks for every character of a word.
constexpr auto delimiter_table = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[size_t(c)] = is_space(c);
    for (const char* d = "{}()[];$\"*<>"; *d; ++d) t[size_t(*d)] = true;
    return t;
}();
inline bool is_delimiter(int c) { return c == EOF || delimiter_table[size_t(c)]; }

void skip_line(PgnLexer& lx) {
    for (int c = get(lx); c != EOF && c != '\n'; c = get(lx)) {
    }
}

// After "{": to the closing brace. An unclosed comment stops before a tag line that follows
// an empty line, so that it does not swallow the games after it.
void skip_comment(PgnLexer& lx) {
    bool line_blank = false;
    bool previous_blank = false;
    for (;;) {
        const int c = peek(lx);
        if (c == EOF) return;
        if (lx.line_start && c == '[' && previous_blank) return;
        get(lx);
        if (c == '}') return;
        if (c == '\n') {
            previous_blank = line_blank;
            line_blank = true;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            line_blank = false;
        }
    }
}

// After "(": to the matching parenthesis, nested variations and comments included. An
// unclosed variation stops before the next line that begins with a tag.
void skip_variation(PgnLexer& lx) {
    int depth = 1;
    for (;;) {
        const int c = peek(lx);
        if (c == EOF) return;
        if (lx.line_start && c == '[') return;
        get(lx);
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return;
        } else if (c == '{') {
            skip_comment(lx);
        } else if (c == ';') {
            skip_line(lx);
        }
    }
}

// After an opening quote: the string up to the closing quote, with \" and \\ escapes. A string
// ends at the end of its line at the latest.
void read_string(PgnLexer& lx, std::string& out) {
    out.clear();
    for (;;) {
        int c = peek(lx);
        if (c == EOF || c == '\n' || c == '\r') return;
        get(lx);
        if (c == '"') return;
        if (c == '\\') {
            const int next = peek(lx);
            if (next == '"' || next == '\\') c = get(lx);
        }
        if (out.size() < size_t(TAG_VALUE_SIZE - 1)) out += char(c);
    }
}

// After "[": name and quoted value, then the rest of the tag up to "]" on the same line.
void read_tag(PgnLexer& lx, PgnToken& token) {
    token.type = TOKEN_TAG;
    token.name.clear();
    token.value.clear();
    while (peek(lx) == ' ' || peek(lx) == '\t') get(lx);
    for (int c = peek(lx); is_alnum(c) || c == '_'; c = peek(lx)) {
        get(lx);
        if (token.name.size() < size_t(TOKEN_TEXT_SIZE - 1)) token.name += char(c);
    }
    while (peek(lx) == ' ' || peek(lx) == '\t') get(lx);
    if (peek(lx) == '"') {
        get(lx);
        read_string(lx, token.value);
    }
    for (int c = peek(lx); c != EOF && c != '\n' && c != '\r'; c = peek(lx)) {
        get(lx);
        if (c == ']') break;
    }
}

// A word: the characters up to the next delimiter. Words that start with a digit end at a dot
// (move numbers such as "12." or "1.e4"); others keep dots ("exd6e.p.").
void read_word(PgnLexer& lx, PgnToken& token, bool digit_start) {
    token.text.clear();
    token.truncated = false;
    for (int c = peek(lx); !is_delimiter(c) && !(digit_start && c == '.'); c = peek(lx)) {
        get(lx);
        if (token.text.size() < size_t(TOKEN_TEXT_SIZE - 1)) token.text += char(c);
        else token.truncated = true;
    }
}

// An opening-line code: A00 to E99, optionally a letter and a digit 1 to 4 (A00a, B33e2).
bool is_line_code(const std::string& t) {
    if (t.size() < 3 || t.size() > 5) return false;
    if (t[0] < 'A' || t[0] > 'E' || !is_digit(t[1]) || !is_digit(t[2])) return false;
    if (t.size() >= 4 && (t[3] < 'a' || t[3] > 'z')) return false;
    if (t.size() == 5 && (t[4] < '1' || t[4] > '4')) return false;
    return true;
}

bool all_digits(const std::string& t) {
    for (char c : t) {
        if (!is_digit(c)) return false;
    }
    return !t.empty();
}

}  // namespace

void lexer_open_file(PgnLexer& lx, FILE* file) {
    lx = PgnLexer{};
    lx.file = file;
    lx.buffer.resize(READ_CHUNK);
}

void lexer_open_text(PgnLexer& lx, const char* text, size_t size) {
    lx = PgnLexer{};
    lx.memory = text;
    lx.memory_size = size;
    lx.end = size;
}

void lexer_next(PgnLexer& lx, PgnToken& token) {
    for (;;) {
        const int c = peek(lx);
        if (c == EOF) {
            token.type = TOKEN_END;
            return;
        }
        if (lx.line_start) {
            // "%" escapes a line in PGN; "#" starts a comment line in opening-line files.
            if (c == '%' || c == '#') {
                skip_line(lx);
                continue;
            }
            // A UTF-8 byte-order mark (at the file's start, or where files were joined).
            if (c == 0xEF) {
                get(lx);
                if (peek(lx) == 0xBB) get(lx);
                if (peek(lx) == 0xBF) get(lx);
                lx.line_start = true;
                continue;
            }
        }
        if (is_space(c)) {
            get(lx);
            continue;
        }
        switch (c) {
        case '{':
            get(lx);
            skip_comment(lx);
            continue;
        case ';':
            skip_line(lx);
            continue;
        case '(':
            get(lx);
            skip_variation(lx);
            continue;
        case '$':  // NAG
            get(lx);
            while (is_digit(peek(lx))) get(lx);
            continue;
        case '<':  // reserved for future expansion
            while (peek(lx) != EOF && peek(lx) != '>' && peek(lx) != '\n') get(lx);
            get(lx);
            continue;
        case ')':
        case '>':
        case ']':
        case '.':
        case '!':
        case '?':
            get(lx);
            continue;
        case '"': {  // a string outside a tag means nothing to us
            get(lx);
            std::string dropped;
            read_string(lx, dropped);
            continue;
        }
        case '[':
            get(lx);
            read_tag(lx, token);
            return;
        case '*':
            get(lx);
            token.type = TOKEN_RESULT;
            token.text.assign(1, '*');
            return;
        default:
            break;
        }

        const bool digit_start = is_digit(c);
        read_word(lx, token, digit_start);
        if (token.text.empty()) {  // a lone character that starts no word (e.g. '.' after digits)
            get(lx);
            continue;
        }
        if (digit_start) {
            const std::string& t = token.text;
            if (t == "1-0" || t == "0-1" || t == "1/2-1/2") {
                token.type = TOKEN_RESULT;
                return;
            }
            if (all_digits(t)) continue;  // a move number; its dots are dropped above
        } else if (is_line_code(token.text)) {
            while (peek(lx) == ' ' || peek(lx) == '\t') get(lx);
            if (peek(lx) == '"') {
                get(lx);
                token.type = TOKEN_LINE;
                token.name = token.text;
                read_string(lx, token.value);
                return;
            }
        }
        token.type = TOKEN_MOVE;
        return;
    }
}
