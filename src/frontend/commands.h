// The command table: each command word of a protocol with the arguments it takes, its help
// line and its handler. One dispatcher runs a token list against a table; a word that is no
// command is taken as a move. A protocol (or a new command) is one more table (or row).
#pragma once

#include <climits>
#include <span>

#include "util/text.h"

// What a handler tells the dispatcher.
enum class CommandResult {
    Next,   // go on with the next word of the list
    Quit,   // the program ends
};

// The arguments a command is given: the words that follow it, at most its maximum and only
// as many as the list holds. A handler may lower count to take fewer (a word it does not take
// is read as the next command).
struct CommandArgs {
    char** words;
    int count;
};

struct Command {
    const char* word;
    int min_args;       // fewer words left: the rest of the list is dropped
    int max_args;       // REST_OF_LINE: every word left
    const char* help;   // the line "help" prints; nullptr: not listed
    CommandResult (*run)(CommandArgs& args);
};

// Every word left, however many the line holds (a UCI line keeps all its words).
constexpr int REST_OF_LINE = INT_MAX;

// Runs a null-terminated token list against a table; false when the program must end. A word
// that is no command of the table goes to `unknown` (xboard: tried as a move).
using UnknownWord = void (*)(char* word);
bool run_commands(std::span<const Command> table, char** tokens, UnknownWord unknown);
bool run_commands(std::span<const Command> table, char** tokens);

// Writes the table's help lines, in table order, straight to standard output (not logged).
void print_help(std::span<const Command> table);
