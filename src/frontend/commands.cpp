// The xboard command table and the dispatcher: the one place where every command word of the
// engine is recognised.
#include "frontend/commands.h"

#include <cstdio>
#include <cstring>

#include "book/book.h"
#include "eval/eval.h"
#include "frontend/frontend.h"
#include "search/search.h"

namespace {

// Runs a line of words as xboard commands. The dispatcher looks each word up in a table, hands the
// words after it to the row's handler as arguments, and moves on by as many as the handler kept,
// so one line can hold several commands. Small function templates adapt game functions and
// settings to the common handler shape; handlers with optional or checked arguments are written
// out. A word that no row matches goes to a fallback, here the move entry, and only a Quit outcome
// makes the dispatcher return false.
constexpr CommandResult NEXT = CommandResult::Next;

// Commands whose arguments are numbers: a missing one counts as 0.
int number(const CommandArgs& args, int index = 0) {
    // The row's min_args may be 0, so the index is checked before the word is read. A bare "perft"
    // therefore reaches command_perft(0), which answers with its error message.
    return index < args.count ? parse_int(args.words[index]) : 0;
}

// How many of the arguments from `first` on are numbers, up to the first that is not.
int numbers_from(const CommandArgs& args, int first) {
    // The result never exceeds args.count - first, and is 0 when first is at or past the end, so a
    // caller may add it to first and stay within the words given.
    int n = 0;
    while (first + n < args.count && is_number(args.words[first + n])) ++n;
    return n;
}

// Exact and case-sensitive: "Quit" does not match the row "quit" and goes to the unknown-word
// handler.
bool word_is(const char* word, const char* text) { return std::strcmp(word, text) == 0; }

// Handler shapes shared by many rows.
CommandResult ignore(CommandArgs&) { return NEXT; }

// The function is a template argument rather than stored data, so each instance is a plain
// function that fits the Command::run pointer.
template <void (*action)()>
CommandResult call(CommandArgs&) {
    action();
    return NEXT;
}

template <void (*action)(int)>
CommandResult call_with_number(CommandArgs& args) {
    action(number(args));
    return NEXT;
}

// A bare command stores 0, because number() gives 0 for a missing argument; the old value is not
// kept.
template <int* setting>
CommandResult set_number(CommandArgs& args) {
    *setting = number(args);
    return NEXT;
}

// Both types are deduced, so the same template serves the int switches and engine_side.
template <auto* setting, auto value>
CommandResult set_to(CommandArgs&) {
    *setting = value;
    return NEXT;
}

// Handlers with more to do.

CommandResult book(CommandArgs& args) {
    // The row takes one optional word. Anything other than "on" or "off" is still used up as the
    // argument, changes nothing and is not tried as a move.
    if (args.count == 0) {
        show_book_moves();
    } else if (word_is(args.words[0], "on")) {
        book_enabled = 1;
    } else if (word_is(args.words[0], "off")) {
        book_enabled = 0;
    }
    return NEXT;
}

CommandResult bench(CommandArgs& args) {
    int taken = 0;
    command_bench(args.words, args.count, taken);
    // The dispatcher offers up to two words whatever they are. In "bench 6 quit" both are offered
    // but taken is 1, so "quit" is run next instead of being swallowed.
    args.count = taken;
    return NEXT;
}

CommandResult egbb_path_command(CommandArgs& args) {
    if (!set_egbb_path(args.words[0])) {
        // The limit printed is one below the buffer size, which leaves room for the terminator.
        print_out("egbb_path is longer than %d characters; the path is unchanged.\n",
                  EGBB_PATH_SIZE - 1);
    }
    return NEXT;
}

// Declared ahead of the table because the two need each other: the table holds a pointer to help,
// and help prints the table.
CommandResult help(CommandArgs& args);

CommandResult level(CommandArgs& args) {
    const char* fields[3] = {nullptr, nullptr, nullptr};
    // The row's maximum of 3 arguments keeps this inside fields; raising it there means enlarging
    // the array. Fields not given stay nullptr for command_level.
    for (int i = 0; i < args.count; ++i) fields[i] = args.words[i];
    command_level(fields[0], fields[1], fields[2]);
    return NEXT;
}

CommandResult log_command(CommandArgs& args) {
    // The row's minimum of 1 guarantees words[0]. Any word but "on" and "off" leaves the log as it
    // is.
    if (word_is(args.words[0], "on")) log_enabled = 1;
    if (word_is(args.words[0], "off")) log_enabled = 0;
    return NEXT;
}

CommandResult threads(CommandArgs& args) {
    int n = number(args);
    if (n > MAX_THREADS) n = MAX_THREADS;
    set_thread_count(n);
    // Prints the stored count, not n, so the reply shows what set_thread_count left in force.
    print_out("processors [%d]\n", thread_count.load());
    return NEXT;
}

// A personality file that cannot be read leaves every phase as it was: the engine plays on.
constexpr const char* PERSONALITY_KEPT = "The current personality is kept.\n";

CommandResult multi_personality(CommandArgs& args) {
    // Loads into copies first and commits only after every file was read, so a bad third file
    // cannot leave the first two phases changed. With fewer than three names, the later phases
    // keep their personality.
    Personality loaded[3] = {personalities[0], personalities[1], personalities[2]};
    for (int phase = 0; phase < args.count; ++phase) {
        if (!load_personality(args.words[phase], loaded[phase])) {
            print_out(PERSONALITY_KEPT);
            return NEXT;
        }
    }
    for (int phase = 0; phase < args.count; ++phase) personalities[phase] = loaded[phase];
    return NEXT;
}

CommandResult personality(CommandArgs& args) {
    if (!set_personality(args.words[0])) print_out(PERSONALITY_KEPT);
    return NEXT;
}

// Up to two words are accepted but only the first is greeted; the second is used up here so that
// it is not tried as a move.
CommandResult name(CommandArgs& args) {
    print_out("Hello %s!\n", args.words[0]);
    return NEXT;
}

CommandResult quit(CommandArgs&) {
    print_out("Bye Bye\n");
    // Ends the dispatcher's loop at once: words after "quit" on the same line are not run.
    return CommandResult::Quit;
}

// The game result, from the first word; the rest of the line is its comment.
CommandResult result(CommandArgs& args) {
    command_result(args.words[0]);
    return NEXT;
}

template <bool search>
CommandResult run_epd(CommandArgs& args) {
    run_epd_file(args.words[0], search);
    return NEXT;
}

// Four FEN fields, then the two counters when they are there.
CommandResult setboard(CommandArgs& args) {
    // The row's minimum ensures the four fields. Up to two more words are offered, but only
    // leading numbers are kept: with "- - 0 1" at the end the count is 6, while with "- - go" it
    // is 4 and "go" runs as the next command.
    args.count = 4 + numbers_from(args, 4);
    command_setboard(args.words, args.count);
    return NEXT;
}

// In the order "help" lists them. "cores" is named in the help of "mt" but is no command.
constexpr Command xboard_commands[] = {
    {".", 0, 0, ". -- Send a search status update while analyzing.", ignore},
    {"?", 0, 0, "? -- Move now.", ignore},
    {"accepted", 0, 1, "accepted -- Response to the feature command.", ignore},
    {"analyze", 0, 0, "analyze -- Enter analyze mode.", call<command_analyze>},
    {"bench", 0, 2,
     "bench -- bench [DEPTH [THREADS]] searches the bench positions (depth 8, one thread) and "
     "prints the node total.",
     bench},
    {"book", 0, 1, "book <on/off> -- Turns book usage on/off.", book},
    {"computer", 0, 0,
     "computer -- Inform Tarnwel that the opponent is also a computer chess engine.", ignore},
    {"d", 0, 0, "d -- Debugging command to print the current board.",
     [](CommandArgs&) { print_board(main_state); return NEXT; }},
    {"easy", 0, 0, "easy -- Turn off pondering.", set_to<&ponder_enabled, 0>},
    {"egbb_cache_size", 0, 1,
     "egbb_cache_size -- Set the egbb (endgame bitbase) cache size in megabytes.",
     set_number<&egbb_cache_size>},
    {"egbb_load_type", 0, 1,
     "egbb_load_type -- Set the egbb load type:\n\t 0 = none\n\t 1 = all 3/4 men\n\t 2 = "
     "selective loading of 5 men (not implemented yet)\n\t 3 = all 5 men\n",
     set_number<&egbb_load_type>},
    {"egbb_path", 1, 1, "egbb_path -- Set the egbb path.", egbb_path_command},
    {"eht", 0, 1, "eht -- Set evaluation hash table size in megabytes.",
     call_with_number<hash_command_eht>},
    {"exit", 0, 0, "exit -- Leave analysis mode.", set_to<&analysis_mode, 0>},
    {"force", 0, 0,
     "force -- Set the engine to play neither color ('force mode'). Stop clocks.",
     set_to<&engine_side, ENGINE_NEITHER>},
    {"go", 0, 0,
     "go -- Leave force mode and set the engine to play the color that is on move.",
     call<command_go>},
    {"hard", 0, 0,
     "hard -- Turn on pondering (thinking on the opponent's time or permanent brain).",
     set_to<&ponder_enabled, 1>},
    {"help", 0, 0, "help -- Produce this listing of supported commands.", help},
    {"history", 0, 0, "history -- Debugging command to print game history.",
     [](CommandArgs&) { print_history(main_state); return NEXT; }},
    {"ht", 0, 1, "ht -- Set hash table size in megabytes.", call_with_number<hash_command_ht>},
    {"level", 0, 3, "level -- level <MPS> <BASE> <INC> {Set time controls}.", level},
    {"log", 1, 1, "log -- 'log on' turns log on and 'log off' turns log off.", log_command},
    {"mirror", 0, 0, "mirror -- Debugging command to mirror the current board.",
     [](CommandArgs&) { mirror_board(main_state); return NEXT; }},
    {"moves", 0, 0,
     "moves -- Debugging command to print all possible moves for the current board.",
     [](CommandArgs&) { list_moves(main_state); return NEXT; }},
    {"mt", 0, 1, "mt/cores -- Set the number of parallel threads of execution.", threads},
    {"multi_personality", 0, 3,
     "multi_personality -- loat the personality for all three game phases.", multi_personality},
    {"name", 1, 2, "name -- Tell tarnwel who you are.", name},
    {"new", 0, 0, "new -- Reset the board to the standard chess starting position.",
     call<command_new>},
    {"nopost", 0, 0, "nopost -- do not show thinking.", ignore},
    {"otim", 0, 1, "otim -- otim N {Set a clock that belongs to the opponent in centiseconds.}",
     call_with_number<command_otim>},
    {"perft", 0, 1, "perft -- perft <depth> performs a move generation count to <depth>.",
     call_with_number<command_perft>},
    {"personality", 1, 1, "personality -- Set personality file for game phase 0.", personality},
    {"pht", 0, 1, "pht -- Set pawn hash table size in megabytes.",
     call_with_number<hash_command_pht>},
    {"post", 0, 0, "post -- Show thinking.", ignore},
    {"protover", 0, 1,
     "protover -- protover <N> {Command sent immediately after the 'xboard' command.}",
     call<command_protover>},
    {"pvstyle", 0, 1, "pvstyle -- syle for pv output.", set_number<&pv_style>},
    {"quit", 0, 0, "quit -- The chess engine should immediately exit.", quit},
    {"random", 0, 0, "random -- This GnuChess command is ignored.", ignore},
    {"rejected", 0, 1, "rejected -- Response to the feature command.", ignore},
    {"remove", 0, 0, "remove -- The user asks to back up full move.", call<command_remove>},
    {"resign", 0, 1, "resign <RESIGN_VALUE> -- Sets resign value.",
     call_with_number<command_resign>},
    {"result", 1, REST_OF_LINE, "result -- Sets the game result.", result},
    {"runeval", 1, 1,
     "runeval -- runeval <epdfile> runs the evalution function on EPD file <epdfile>.",
     run_epd<false>},
    {"runsearch", 1, 1,
     "runsearch -- runsearch <epdfile> runs the engine search on EPD file <epdfile>.",
     run_epd<true>},
    {"score", 0, 0, "score -- score runs the evaluation function on the current position.",
     call<command_score>},
    {"sd", 0, 1, "sd -- sd <DEPTH> {The engine should limit its thinking to <DEPTH> ply.}",
     call_with_number<command_sd>},
    {"setboard", 4, 6, "setboard -- setboard <FEN> is used to set up FEN position <FEN>.",
     setboard},
    {"st", 0, 1, "st -- st <TIME> {Set time controls search time in seconds.}",
     call_with_number<command_st>},
    {"time", 0, 1, "time -- time <N> {Set a clock that belongs to the engine in centiseconds.}",
     call_with_number<command_time>},
    {"undo", 0, 0, "undo -- The user asks to back up one half move.", call<command_undo>},
    {"xboard", 0, 0, "xboard -- Request xboard mode (the default).", ignore},
};

CommandResult help(CommandArgs&) {
    print_help(xboard_commands);
    return NEXT;
}

// Returns a pointer into the table itself, or nullptr when no word matches. The first match wins,
// so a second row with the same word would never be reached.
const Command* find_command(std::span<const Command> table, const char* word) {
    for (const Command& c : table) {
        if (word_is(c.word, word)) return &c;
    }
    return nullptr;
}

}  // namespace

char personality_name[PERSONALITY_NAME_SIZE] = "";

bool set_personality(const char* name) {
    if (!load_personality(name, personalities[0])) return false;
    // Reached only when the load succeeded, so a failure leaves phases 1 and 2 and the stored name
    // alone.
    personalities[1] = personalities[0];
    personalities[2] = personalities[0];
    // Cuts a name longer than PERSONALITY_NAME_SIZE - 1 characters and still terminates it.
    std::snprintf(personality_name, PERSONALITY_NAME_SIZE, "%s", name);
    return true;
}

bool run_commands(std::span<const Command> table, char** tokens, UnknownWord unknown) {
    // i is the index of the next unread word. It passes the command word first and its arguments
    // only after the handler has run.
    int i = 0;
    while (tokens[i]) {
        char* word = tokens[i++];
        const Command* command = find_command(table, word);
        if (!command) {
            unknown(word);
            continue;
        }
        // Counts words up to the row's maximum or the closing null, so even REST_OF_LINE cannot
        // run past the list. For "ht 64 pht 8" the maximum of 1 gives "ht" only the 64, and "pht"
        // is the next command.
        int available = 0;
        while (available < command->max_args && tokens[i + available]) ++available;
        // Leaves the loop but still returns true: an incomplete command drops the rest of its line
        // without ending the program.
        if (available < command->min_args) break;
        CommandArgs args{tokens + i, available};
        const CommandResult outcome = command->run(args);
        // Must come after the handler, which may have lowered count. A handler must never raise
        // it, or i could pass the closing null.
        i += args.count;
        if (outcome == CommandResult::Quit) return false;
    }
    return true;
}

bool run_commands(std::span<const Command> table, char** tokens) {
    return run_commands(table, tokens, player_move);
}

void print_help(std::span<const Command> table) {
    for (const Command& c : table) {
        if (c.help) std::fprintf(stdout, "%s\n", c.help);
    }
    // Standard output may be a pipe and then is buffered in blocks; without the flush the listing
    // could sit there unseen by the front end.
    std::fflush(stdout);
}

// The settings file and the program's arguments both come through here as one token list each;
// false tells the caller to end the program.
bool execute_commands(char** tokens) { return run_commands(xboard_commands, tokens); }
