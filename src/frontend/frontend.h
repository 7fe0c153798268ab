// Front end: start-up, the command loop and its dispatcher, the game commands
// and the engine's turn, input polling while thinking, move and thinking text, game results,
// and the debug and test commands.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "position/position.h"
#include "util/output.h"
#include "util/text.h"

// ---------------------------------------------------------------------------------------------
// Start-up and the command loop
// ---------------------------------------------------------------------------------------------

// Input lines of any length up to this (newline and terminator included) are taken whole;
// longer ones are dropped whole with a message, never run in pieces.
constexpr int INPUT_LINE_SIZE = INPUT_LINE_LIMIT;

constexpr const char* ENGINE_VERSION = "2.1 KV";

// The run folder (see home.cpp): makes the first folder that holds "tarnwel.ini" (the working
// directory, $TARNWEL_HOME, beside the program) the working directory; false when none does.
bool enter_run_folder();
// A path a front end gave, made absolute from the folder the engine was started in.
std::string path_from_start_folder(const std::string& path);

void initialize_engine();
bool read_settings_file();
// Runs one token list of xboard commands; false when the program must end.
bool execute_commands(char** tokens);
// Runs one line of input in the protocol the first line chose (UCI when it is "uci", xboard
// otherwise); false when the program must end.
bool execute_input_line(char** tokens);
// Chooses the protocol without a first line (for the fuzz target): UCI or xboard.
void choose_protocol(bool uci);
bool uci_protocol();
// The whole program (the entry point only calls this).
int engine_main(int argc, char** argv);

// Settings and game globals.
enum GameResult : int { GAME_ON = 0, WHITE_WINS = 1, BLACK_WINS = 2, DRAWN = 3 };
extern GameResult game_result;
extern int analysis_mode;
extern int ponder_enabled;
extern int resign_value;
extern int resign_count;
extern int input_is_pipe;

// ---------------------------------------------------------------------------------------------
// Game commands and the engine's turn
// ---------------------------------------------------------------------------------------------

// Move entry for a token that is no command word; returns the move played or 0 (after the
// error message). Lowers the token's first, third and fifth characters in place.
Move parse_move_text(char* token, SearchState& s);
// The same without a message and without touching the text: plays the legal move the
// coordinate text names (castling as the king's move, e7e8q) and returns it, or returns 0.
Move play_move_text(const char* text, SearchState& s);
// The transposition table's move for the side to move in s when it is legal there, else 0.
Move hash_reply(SearchState& s);
// Loads personality/<name>.per for every game phase; false (after a message) when it cannot.
bool set_personality(const char* name);
// The name of the personality last loaded for every phase ("" before any).
constexpr int PERSONALITY_NAME_SIZE = 256;
extern char personality_name[PERSONALITY_NAME_SIZE];
void player_move(char* token);
void command_new();
void command_setboard(char** fen_tokens, int count);
void command_undo();
void command_remove();
void command_go();
void command_analyze();
void command_resign(int centipawns);
void command_result(const char* result);
void command_level(const char* moves, const char* base, const char* increment);
void command_st(int seconds);
void command_sd(int depth);
void command_time(int centiseconds);
void command_otim(int centiseconds);
// Announces the features; "feature done=1" follows once the bitbase loader has finished, and
// from the settings file or the command line only after start_loader_and_handshake.
void command_protover();
void start_loader_and_handshake();
// Returns once the bitbase loader has finished, or at once when it was never started.
void wait_for_bitbase_loader();
void engine_turn();
void analysis_search();

// ---------------------------------------------------------------------------------------------
// Input while thinking; move and thinking text
// ---------------------------------------------------------------------------------------------

extern char kept_line[INPUT_LINE_SIZE];
extern int kept_line_ready;
extern int kept_line_length;

// The UCI protocol (uci.cpp): its command table runs a line, its poll reads input during a
// search (isready, ponderhit, stop).
bool uci_execute(char** tokens);
bool uci_check_input(SearchState& s, int elapsed);

// The search's input poll (given to search_connect at start-up): "." prints the status, any
// other line or the end of input stops the search. True when a line (or the end) was read.
bool check_input(SearchState& s, int elapsed);
// The kept line if one is ready, else the next line of standard input, into a buffer of
// INPUT_LINE_SIZE; logs it. A line too long to take is reported and dropped (TOO_LONG).
LineRead read_line(char* buffer);
void print_move_fields(Move m);

// ---------------------------------------------------------------------------------------------
// Game results
// ---------------------------------------------------------------------------------------------

GameResult check_game_result(SearchState& s);

// ---------------------------------------------------------------------------------------------
// Debug and test commands
// ---------------------------------------------------------------------------------------------

void print_board(const SearchState& s);
void mirror_board(SearchState& s);
void print_history(const SearchState& s);
void list_moves(SearchState& s);
int64_t perft(SearchState& s, int depth);
// "perft N" on the game position; N below 1 gets a message.
void command_perft(int depth);
void command_score();
void run_epd_file(const char* file_name, bool search);
// The four FEN fields of an EPD line, each followed by a blank, into fen; false when there are
// fewer or they do not fit in size. The operations after them are not looked at. Cuts line.
bool epd_fen_text(char* line, char* fen, size_t size);

// ---------------------------------------------------------------------------------------------
// The bench
// ---------------------------------------------------------------------------------------------

constexpr int BENCH_DEPTH = 8;
// The bench positions file beside the program: the build folder's copy of bench/bench.epd, or
// the installed share folder's; "" when there is none.
std::string bench_file_path();
// Searches every position of the bench file to depth plies with `threads` threads, the
// tables at their start-up sizes and cleared before each position, the built-in personality,
// no book and no bitbases, and without reading input. Prints a line per position, then the
// nodes per second and, last, "Nodes searched: N". Every setting it touches is put back.
// Returns the node total, or -1 (after a message) when there are no positions.
int64_t run_bench(int depth, int threads);
// "bench [depth [threads]]" in either protocol: takes the leading numbers of words (at most
// two; taken says how many) and runs the bench. Returns its node total, or -1 (after a
// message) for an argument out of range or no positions.
int64_t command_bench(char** words, int count, int& taken);
