// Text utilities shared by every reader of commands and settings: line and token limits, the
// reader of settings files, the tokenizer and the number reader.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int LINE_SIZE = 2048;     // the command line's and the settings file's buffer
constexpr int MAX_TOKENS = 256;     // token list entries, the terminating null included
constexpr int READ_SIZE = 256;      // one read takes at most 255 characters

// The lines of a settings file ("tarnwel.ini", a personality) joined into text, which holds
// size characters: comments (lines starting with "#" or "/") and empty lines are left out.
// Whole lines only, so a file too long for text loses its last lines rather than half a
// word; cut is set then. False when the file cannot be opened.
bool read_settings_lines(const char* path, char* text, size_t size, bool& cut);

// Splits text in place on " \n\r\t" into at most max_words words followed by a null entry
// (words holds max_words + 1). Returns how many words text holds, which may be more.
int split_words(char* text, char** words, int max_words);

// split_words for a command line: at most MAX_TOKENS - 1 tokens; more are dropped with a
// warning. Returns the number of tokens kept.
int tokenize(char* text, char** tokens);

// Numbers in arguments read like a base-10 strtol (saturated to int); no digits give 0.
int parse_int(const char* text);
// A word that starts as a number does: a sign or none, then a digit.
bool is_number(const char* word);

// Seconds with an optional decimal fraction ("12", "0.05", "-1.5") in milliseconds, digits
// beyond the millisecond dropped; saturated like parse_int. Independent of the locale.
int64_t parse_seconds_ms(const char* text);
