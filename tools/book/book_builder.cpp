// The book builder: reads games and opening lines token by token, plays their moves on one
// search object, keeps the keys of the positions up to the maximum ply, and when a game ends
// with a usable result adds them to the per-section counts. The counts are a vector of
// records per section, sorted and merged whenever it has doubled, so memory follows the
// number of distinct positions rather than the number of games.
#include "book_builder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "pgn_lexer.h"
#include "san.h"

namespace {

// Turns a stream of tokens into counted chess positions and a sorted binary book. read_tokens
// drives one GameRecord at a time: open_game resets it, play_move gathers position keys in it, and
// close_game either adds those keys to b.counts or drops them, so a game that fails halfway adds
// no positions. builder_init has to come first. Files and texts added after it accumulate in the
// same BookBuilder, and builder_write comes last, merging the counts and filling in the final
// summary fields.
constexpr size_t MIN_COMPACT = size_t(1) << 20;   // records before the first merge
constexpr int64_t PROGRESS_EVERY = 20000;          // games between progress lines
constexpr uint32_t COUNT_LIMIT = 65535;            // 16-bit fields of the file
constexpr int RECORD_SIZE = 16;

// Sorts a section by key and merges the records of equal keys. The records up to the last
// compaction are sorted already: only the new ones are sorted, then merged in.
void compact(std::vector<PositionCount>& v) {
    const auto by_key = [](const PositionCount& a, const PositionCount& b) { return a.key < b.key; };
    const auto sorted_end = std::is_sorted_until(v.begin(), v.end(), by_key);
    std::sort(sorted_end, v.end(), by_key);
    std::inplace_merge(v.begin(), sorted_end, v.end(), by_key);
    // out never passes i, so merging in place overwrites only records already read. Keys 3 3 5
    // with games 1 1 1 become 3 5 with games 2 1, and the resize cuts off the leftover tail.
    size_t out = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        if (out > 0 && v[out - 1].key == v[i].key) {
            PositionCount& c = v[out - 1];
            c.wins += v[i].wins;
            c.losses += v[i].losses;
            c.draws += v[i].draws;
            c.games += v[i].games;
        } else {
            v[out++] = v[i];
        }
    }
    v.resize(out);
}

void compact_if_grown(BookBuilder& b, int section) {
    std::vector<PositionCount>& v = b.counts[section];
    if (v.size() < b.compact_at[section]) return;
    compact(v);
    // The limit follows the merged size, not the size before merging: 400000 distinct positions
    // leave it at 1048576, while 3000000 raise it to 6000000. A section full of repeats therefore
    // stays small.
    b.compact_at[section] = std::max(MIN_COMPACT, 2 * v.size());
}

const char* or_unknown(const std::string& s) { return s.empty() ? "?" : s.c_str(); }

// Sets the failed flag even when messages are off, since close_game and play_move depend on it.
// g.ply counts the moves already played, so the offending move is reported as g.ply + 1.
void report_skip(BookBuilder& b, const char* what, const char* text) {
    GameRecord& g = b.game;
    g.failed = true;
    if (!b.messages) return;
    if (g.is_line) {
        std::fprintf(b.messages, "%s: line %lld (%s \"%s\"): %s \"%s\" at ply %d; line skipped\n",
                     b.source.c_str(), (long long)g.number, g.code.c_str(), g.name.c_str(), what,
                     text, g.ply + 1);
    } else {
        std::fprintf(b.messages, "%s: game %lld (%s - %s): %s \"%s\" at ply %d; game skipped\n",
                     b.source.c_str(), (long long)g.number, or_unknown(g.white),
                     or_unknown(g.black), what, text, g.ply + 1);
    }
}

// Clears every field left by the previous game. Resetting started makes play_move set up the board
// again at the first move, by which time the tags, including FEN, have been read.
void open_game(BookBuilder& b, bool is_line) {
    GameRecord& g = b.game;
    g.open = true;
    g.in_movetext = false;
    g.is_line = is_line;
    g.started = g.failed = g.stopped = false;
    g.number = ++b.file_games;
    g.ply = 0;
    g.result = RESULT_NONE;
    g.white.clear();
    g.black.clear();
    g.result_tag.clear();
    g.fen.clear();
    g.code.clear();
    g.name.clear();
    g.keys[0].clear();
    g.keys[1].clear();
}

// Any other text, such as "*" or an empty tag, gives RESULT_NONE.
GameResult result_of(const std::string& text) {
    if (text == "1-0") return RESULT_WHITE_WINS;
    if (text == "0-1") return RESULT_BLACK_WINS;
    if (text == "1/2-1/2") return RESULT_DRAW;
    return RESULT_NONE;
}

// Adds the game's positions: section 0 holds positions reached by a White move, so there
// White is the side that moved into the position; section 1 the other way round.
void count_game(BookBuilder& b, GameResult result) {
    GameRecord& g = b.game;
    for (int section = 0; section < 2; ++section) {
        const GameResult mover_wins = section == 0 ? RESULT_WHITE_WINS : RESULT_BLACK_WINS;
        const GameResult mover_loses = section == 0 ? RESULT_BLACK_WINS : RESULT_WHITE_WINS;
        PositionCount c;
        c.wins = result == mover_wins;
        c.losses = result == mover_loses;
        c.draws = result == RESULT_DRAW;
        c.games = 1;
        // After a 1-0 game each key in section 0 gains one win and each key in section 1 one loss.
        // The keys are already unique within the game, so one game adds at most one to a position.
        for (uint64_t key : g.keys[section]) {
            c.key = key;
            b.counts[section].push_back(c);
        }
        compact_if_grown(b, section);
    }
}

// Does nothing when no game is open, so read_tokens can call it before each opening line and at
// the end of input. The failed flag is tested first: a malformed game is never counted, whatever
// its result.
void close_game(BookBuilder& b) {
    GameRecord& g = b.game;
    if (!g.open) return;
    g.open = false;
    BuildSummary& sum = b.summary;
    ++sum.games;
    if (g.failed) {
        ++sum.malformed;
    } else if (g.is_line) {
        count_game(b, RESULT_DRAW);
        ++sum.counted;
        ++sum.lines;
    } else {
        // The result read from the movetext takes precedence; the tag is consulted only when that
        // gave RESULT_NONE.
        const GameResult result = g.result != RESULT_NONE ? g.result : result_of(g.result_tag);
        if (result == RESULT_NONE) {
            ++sum.unfinished;
        } else {
            count_game(b, result);
            ++sum.counted;
        }
    }
    if (b.messages && sum.games % PROGRESS_EVERY == 0) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - b.start_time).count();
        std::fprintf(b.messages, "%lld games read, %.1f s\n", (long long)sum.games, seconds);
        std::fflush(b.messages);
    }
}

void play_move(BookBuilder& b, const PgnToken& token) {
    GameRecord& g = b.game;
    SearchState& s = *b.state;
    // The rest of a failed or stopped game still arrives as move tokens, which are swallowed here
    // until the game is closed.
    if (g.failed || g.stopped) return;
    if (!g.started) {
        g.started = true;
        if (!g.fen.empty()) {
            if (!set_fen(s, g.fen.c_str())) {
                report_skip(b, "unusable FEN tag", g.fen.c_str());
                return;
            }
        } else {
            set_start_position(s);
        }
    }
    // A game longer than the undo stack: its opening is all the book needs.
    if (s.history_len >= MAX_GAME_PLY) {
        // Unlike failed, this leaves the game countable: the keys gathered so far are added under
        // its result.
        g.stopped = true;
        return;
    }
    // "e.p." written apart from its capture.
    if (token.text == "e.p." || token.text == "ep") return;

    SanStatus status = SAN_UNREADABLE;
    // A truncated token is not parsed at all; status keeps its initial SAN_UNREADABLE and the move
    // is reported as unreadable.
    const Move m = token.truncated ? MOVE_NONE : parse_san(s, token.text.c_str(), status);
    if (m == MOVE_NONE) {
        const char* what = status == SAN_ILLEGAL     ? "illegal move"
                           : status == SAN_AMBIGUOUS ? "ambiguous move"
                                                     : "unreadable move";
        report_skip(b, what, token.text.c_str());
        return;
    }
    // Taken before the move is made, because the keys are filed under the side that moved. The
    // value doubles as the section index, so White's moves fill keys[0].
    const int mover = s.side;
    make_move(s, m);
    ++g.ply;
    // Moves past max_ply are still played and checked, so with a limit of 40 an illegal move at
    // ply 60 still discards the whole game.
    if (g.ply <= b.options.max_ply) {
        std::vector<uint64_t>& keys = g.keys[mover];
        if (std::find(keys.begin(), keys.end(), s.key) == keys.end()) keys.push_back(s.key);
    }
}

void read_tokens(BookBuilder& b, PgnLexer& lx) {
    PgnToken token;
    GameRecord& g = b.game;
    // Game numbers in messages restart with each file or text.
    b.file_games = 0;
    for (;;) {
        lexer_next(lx, token);
        switch (token.type) {
        case TOKEN_END:
            close_game(b);
            return;
        case TOKEN_TAG:
            // Tags after movetext begin the next game (its predecessor lacked a result).
            if (g.open && g.in_movetext) close_game(b);
            // The first tag opens the game and later ones only add to it. Tags with other names
            // have no further effect.
            if (!g.open) open_game(b, false);
            if (token.name == "White") g.white = token.value;
            else if (token.name == "Black") g.black = token.value;
            else if (token.name == "Result") g.result_tag = token.value;
            else if (token.name == "FEN") g.fen = token.value;
            break;
        case TOKEN_LINE:
            close_game(b);
            open_game(b, true);
            g.code = token.name;
            g.name = token.value;
            // An opening line has no tag section, so a tag that follows it must start a new game.
            g.in_movetext = true;
            break;
        case TOKEN_MOVE:
            // Movetext without any tags is accepted as a game of its own.
            if (!g.open) open_game(b, false);
            g.in_movetext = true;
            play_move(b, token);
            break;
        case TOKEN_RESULT:
            if (!g.open) break;   // a stray result between games
            g.result = result_of(token.text);
            close_game(b);
            break;
        }
    }
}

// Writes the low n bytes, lowest first, whatever the byte order of the machine: 0x0102 with n = 2
// becomes 02 01.
void put_le(unsigned char* at, uint64_t value, int n) {
    for (int i = 0; i < n; ++i) at[i] = (unsigned char)(value >> (8 * i));
}

}  // namespace

// Starts a fresh build. A builder can be used again: its counts, summary and open game are reset,
// while an existing SearchState is kept.
void builder_init(BookBuilder& b, const BookOptions& options, FILE* messages) {
    init_delta_table();
    b.options = options;
    b.options.max_ply = std::clamp(options.max_ply, 0, MAX_GAME_PLY);
    b.messages = messages;
    if (!b.state) b.state = std::make_unique<SearchState>();
    set_start_position(*b.state);
    for (int section = 0; section < 2; ++section) {
        b.counts[section].clear();
        b.compact_at[section] = MIN_COMPACT;
    }
    b.summary = BuildSummary{};
    b.game = GameRecord{};
    b.start_time = std::chrono::steady_clock::now();
}

bool builder_add_file(BookBuilder& b, const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        if (b.messages) std::fprintf(b.messages, "%s: %s\n", path, std::strerror(errno));
        return false;
    }
    // Set before reading, because report_skip names the source in its messages.
    b.source = path;
    PgnLexer lx;
    lexer_open_file(lx, f);
    read_tokens(b, lx);
    std::fclose(f);
    return true;
}

void builder_add_text(BookBuilder& b, const char* name, const std::string& text) {
    b.source = name;
    PgnLexer lx;
    lexer_open_text(lx, text.data(), text.size());
    read_tokens(b, lx);
}

// Returns a reference to the builder's own vector, not a copy. Adding more games afterwards
// appends to it, which breaks the order and may move the records.
const std::vector<PositionCount>& builder_positions(BookBuilder& b, int section) {
    compact(b.counts[section]);
    return b.counts[section];
}

bool builder_write(BookBuilder& b, const char* path) {
    // The output path is touched only by the rename at the end, so a failure while writing leaves
    // an existing book as it was.
    const std::string temporary = std::string(path) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f) {
        if (b.messages) {
            std::fprintf(b.messages, "%s: could not be written (%s)\n", path,
                         std::strerror(errno));
        }
        return false;
    }
    // The header holds the record counts and precedes the records, so a first pass counts what
    // passes the filter. Its builder_positions calls also leave both sections merged for the
    // second pass.
    uint64_t kept[2] = {0, 0};
    for (int section = 0; section < 2; ++section) {
        for (const PositionCount& c : builder_positions(b, section)) {
            if (c.games >= uint32_t(std::max(b.options.min_games, 1))) ++kept[section];
        }
    }
    bool ok = kept[0] <= UINT32_MAX && kept[1] <= UINT32_MAX;
    unsigned char header[8];
    put_le(header, kept[0], 4);
    put_le(header + 4, kept[1], 4);
    ok = ok && std::fwrite(header, 1, sizeof header, f) == sizeof header;
    for (int section = 0; section < 2 && ok; ++section) {
        for (const PositionCount& c : b.counts[section]) {
            // This must be the same test as in the counting pass, or the header would disagree
            // with the records that follow.
            if (c.games < uint32_t(std::max(b.options.min_games, 1))) continue;
            unsigned char record[RECORD_SIZE];
            put_le(record, c.key, 8);
            // Each field saturates on its own, after the filter has used the full count: 70000
            // games with 66000 draws are stored as 65535 and 65535.
            put_le(record + 8, std::min(c.wins, COUNT_LIMIT), 2);
            put_le(record + 10, std::min(c.losses, COUNT_LIMIT), 2);
            put_le(record + 12, std::min(c.draws, COUNT_LIMIT), 2);
            put_le(record + 14, std::min(c.games, COUNT_LIMIT), 2);
            if (std::fwrite(record, 1, RECORD_SIZE, f) != RECORD_SIZE) {
                ok = false;
                break;
            }
        }
    }
    // fclose stands first so that the file is closed even after an error. Its result matters too,
    // since buffered data may fail to reach the disk only here.
    ok = std::fclose(f) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path) != 0) ok = false;
    if (!ok) {
        if (b.messages) std::fprintf(b.messages, "%s: could not be written\n", path);
        std::remove(temporary.c_str());
        return false;
    }
    b.summary.positions[0] = kept[0];
    b.summary.positions[1] = kept[1];
    // The 8 header bytes plus 16 per record: 3 and 2 kept positions make 88 bytes.
    b.summary.bytes = int64_t(8 + RECORD_SIZE * (kept[0] + kept[1]));
    return true;
}
