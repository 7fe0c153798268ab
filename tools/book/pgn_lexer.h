// Tokens of game files: PGN (tag pairs, movetext, comments, variations, NAGs, results) and
// opening-line files, one line per variation: CODE "Name" 1.e4 e5 2.Nf3 *  (a line may go on
// over several text lines until its "*"; lines starting with "#" are comments).
//
// The lexer never fails: anything it cannot read becomes a move token that the move parser
// then refuses, so a damaged game is skipped by its caller and the rest of the file is read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Longest token text kept; longer words are cut and marked so that they never parse.
constexpr int TOKEN_TEXT_SIZE = 64;
constexpr int TAG_VALUE_SIZE = 256;

enum PgnTokenType {
    TOKEN_END,       // end of input
    TOKEN_TAG,       // [name "value"]: name, value
    TOKEN_LINE,      // opening line start: name = code, value = the quoted name
    TOKEN_MOVE,      // a move word (move numbers removed, suffixes like "+" or "!?" kept)
    TOKEN_RESULT,    // 1-0, 0-1, 1/2-1/2 or *
};

struct PgnToken {
    PgnTokenType type = TOKEN_END;
    std::string name;
    std::string value;
    std::string text;
    bool truncated = false;   // the move word was longer than TOKEN_TEXT_SIZE - 1
};

// Reads a file through its own buffer, or a block of memory.
struct PgnLexer {
    FILE* file = nullptr;
    const char* memory = nullptr;
    size_t memory_size = 0;
    std::vector<unsigned char> buffer;
    size_t pos = 0;
    size_t end = 0;
    bool eof = false;
    bool line_start = true;   // the next character begins a text line
    int64_t line = 1;         // current text line, for messages
};

// The lexer reads from `file` (which the caller opens and closes) or from `text`.
void lexer_open_file(PgnLexer& lx, FILE* file);
void lexer_open_text(PgnLexer& lx, const char* text, size_t size);
// Next token; TOKEN_END at the end of the input, and from then on.
void lexer_next(PgnLexer& lx, PgnToken& token);
