// Text utilities shared by every reader of commands and settings: line and token limits, the
// tokenizer and the number reader.
#pragma once

constexpr int LINE_SIZE = 2048;     // the command line's and the settings file's buffer
constexpr int MAX_TOKENS = 256;     // token list entries, the terminating null included
constexpr int READ_SIZE = 256;      // one read takes at most 255 characters

// Splits text in place on " \n\r\t" into at most MAX_TOKENS - 1 tokens, null-terminated list.
// Returns the number of tokens; more are dropped (and reported by the callers).
int tokenize(char* text, char** tokens);

// Numbers in arguments read like a base-10 strtol (saturated to int); no digits give 0.
int parse_int(const char* text);
