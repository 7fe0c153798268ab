// Building "book.dat": games and opening lines are played with the engine's own position code,
// every position up to a maximum ply is counted for the side that moved into it, and the two
// sections (Black to move, White to move) are written sorted by key without duplicates.
//
// What a record counts:
// - PGN games: wins, losses and draws of the side that moved into the position; learn is the
//   number of games through the position. Games without a result ("*", or none at all and no
//   Result tag) are not counted.
// - Opening lines (CODE "Name" moves *): each line through a position adds one draw and one
//   to learn, so learn is the number of lines through the position. Main lines, which the
//   line files list in many sub-variations, get weights in the hundreds or thousands; a
//   sideline listed once gets 1, and its sort value in the engine truncates to 0.
// A position met twice in one game counts once for that game. All counts saturate at 65535.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "position/position.h"

constexpr int DEFAULT_MAX_PLY = 40;
constexpr int DEFAULT_MIN_GAMES = 1;

struct BookOptions {
    int max_ply = DEFAULT_MAX_PLY;       // positions after at most this many plies of a game
    int min_games = DEFAULT_MIN_GAMES;   // positions seen in fewer games (lines) are dropped
};

// Counts of one position while building; 32 bits here, saturated to 16 bits in the file.
struct PositionCount {
    uint64_t key;
    uint32_t wins;
    uint32_t losses;
    uint32_t draws;
    uint32_t games;
};

struct BuildSummary {
    int64_t games = 0;        // games and opening lines read
    int64_t counted = 0;      // of those, counted in the book
    int64_t lines = 0;        // opening lines among the counted
    int64_t malformed = 0;    // skipped: unreadable or illegal move, unusable FEN tag
    int64_t unfinished = 0;   // PGN games without a result, not counted
    uint64_t positions[2] = {0, 0};   // records written: Black to move, White to move
    int64_t bytes = 0;        // size of the file written
};

enum GameResult { RESULT_NONE, RESULT_WHITE_WINS, RESULT_BLACK_WINS, RESULT_DRAW };

// The game being read.
struct GameRecord {
    bool open = false;
    bool in_movetext = false;
    bool is_line = false;
    bool started = false;     // the position is set up
    bool failed = false;      // a move or the FEN tag could not be used
    bool stopped = false;     // the game outgrew the undo stack: later moves are not played
    int64_t number = 0;       // ordinal in its file
    int ply = 0;
    GameResult result = RESULT_NONE;
    std::string white, black, result_tag, fen, code, name;
    std::vector<uint64_t> keys[2];   // positions of this game by section, each once
};

struct BookBuilder {
    BookOptions options;
    FILE* messages = nullptr;   // skipped games and progress; nullptr for silence
    std::unique_ptr<SearchState> state;
    std::vector<PositionCount> counts[2];   // [0] Black to move, [1] White to move
    size_t compact_at[2] = {0, 0};
    BuildSummary summary;
    GameRecord game;
    std::string source;         // the file being read, for messages
    int64_t file_games = 0;
    std::chrono::steady_clock::time_point start_time;   // for the progress lines
};

void builder_init(BookBuilder& b, const BookOptions& options, FILE* messages);
// Reads one PGN or opening-line file; false (with a message) when it cannot be opened.
bool builder_add_file(BookBuilder& b, const char* path);
// The same for text in memory; `name` stands for the file in messages.
void builder_add_text(BookBuilder& b, const char* name, const std::string& text);
// Writes the book (through a temporary file renamed into place); false when it cannot.
bool builder_write(BookBuilder& b, const char* path);
// The counted positions of a section, sorted by key without duplicates (before the
// minimum-games filter and the 16-bit saturation).
const std::vector<PositionCount>& builder_positions(BookBuilder& b, int section);
