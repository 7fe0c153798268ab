// The UCI protocol, chosen when the first line of input is "uci": its command table, the
// options, the position command, go with its limits, and the input poll of a search that
// answers isready and takes ponderhit and stop. The game, the search, the clock, the tables
// and the settings are the ones xboard uses; only the words and the output differ.
//
// A UCI search runs on the command loop's thread like an xboard one: the poll reads the lines
// that come while it thinks. "isready" is answered at once, "ponderhit" turns a ponder search
// into a timed one, "stop" ends it; any other line ends it too and waits in kept_line for the
// command loop. bestmove comes exactly once per go, after the search, and for an infinite or
// ponder search only once stop (or ponderhit) has come.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "book/book.h"
#include "eval/eval.h"
#include "frontend/commands.h"
#include "frontend/frontend.h"
#include "movegen/movegen.h"
#include "platform/platform.h"
#include "search/clock.h"
#include "search/search.h"

namespace {

constexpr const char* ENGINE_AUTHOR = "the Tarnwel developers";
constexpr const char* PERSONALITY_FOLDER = "personality";
constexpr const char* PERSONALITY_SUFFIX = ".per";
constexpr int DEFAULT_MOVE_OVERHEAD_MS = 30;
constexpr int MAX_MOVE_OVERHEAD_MS = 5000;
constexpr int MAX_EGBB_CACHE_MB = 1024;
constexpr int READY_WAIT_MS = 10;
// The budget of a single move never falls below this, whatever the overhead.
constexpr int MIN_MOVE_TIME_MS = 1;

constexpr CommandResult NEXT = CommandResult::Next;

enum class Protocol { Undecided, Xboard, Uci };
Protocol protocol = Protocol::Undecided;

// ---------------------------------------------------------------------------------------------
// Settings of UCI alone
// ---------------------------------------------------------------------------------------------

int move_overhead_ms = DEFAULT_MOVE_OVERHEAD_MS;
bool own_book = true;
std::string book_file_name = "book.dat";
int egbb_cache_mb = 0;   // taken at "uci": the global holds bytes once the loader has run

// ---------------------------------------------------------------------------------------------
// The search in progress
// ---------------------------------------------------------------------------------------------

// What a go asked for and what the poll has seen since.
struct UciSearch {
    bool pondering = false;     // go ponder, no ponderhit yet
    bool infinite = false;      // go infinite (or no limit at all): bestmove waits for stop
    bool stopped = false;       // stop, quit, another line or the end of input came
    int mate_moves = 0;         // 0: none; else stop once a mate in this many moves is found
};
UciSearch current_search;

// The last position command, so that a game continued move by move stays one game for the
// think driver (its memory of the game, the book's reach) rather than a new set-up each time.
std::string position_base;               // "startpos", the FEN text, or "" (none yet)
std::vector<std::string> position_moves;

// ---------------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------------

bool same_word(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (std::tolower(static_cast<unsigned char>(*a)) !=
            std::tolower(static_cast<unsigned char>(*b)))
            return false;
    }
    return *a == *b;
}

std::string join_words(char** words, int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) {
        if (!text.empty()) text += ' ';
        text += words[i];
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------------------------

std::vector<std::string> personality_names() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(PERSONALITY_FOLDER, error)) {
        const std::filesystem::path& path = entry.path();
        if (path.extension() == PERSONALITY_SUFFIX) names.push_back(path.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

int parse_bounded(const std::string& value, int low, int high) {
    const int n = parse_int(value.c_str());
    return n < low ? low : n > high ? high : n;
}

bool parse_check(const std::string& value) { return same_word(value.c_str(), "true"); }

const char* shown_string(const std::string& value) { return value.empty() ? "<empty>" : value.c_str(); }

// A string option's value: "<empty>" (how front ends send nothing) is empty.
std::string string_value(const std::string& value) { return value == "<empty>" ? "" : value; }

void apply_book(const std::string& value) {
    book_file_name = string_value(value);
    if (book_file_name.empty()) {
        close_book();
    } else {
        open_book(path_from_start_folder(book_file_name).c_str());
        if (!book_is_open()) print_out("info string Book File %s cannot be read\n", book_file_name.c_str());
    }
    book_enabled = own_book && book_is_open();
}

// The bitbases load again with the changed settings, once the loader of the start-up is done.
void reload_bitbases() {
    while (!bitbases_ready.load(std::memory_order_acquire)) sleep_ms(READY_WAIT_MS);
    egbb_cache_size = egbb_cache_mb;
    load_bitbases();
}

void apply_egbb_path(const std::string& value) {
    const std::string path = path_from_start_folder(string_value(value));
    if (path == egbb_path) return;
    if (!set_egbb_path(path.c_str())) {
        print_out("info string EGBB Path is longer than %d characters; unchanged\n",
                  EGBB_PATH_SIZE - 1);
        return;
    }
    reload_bitbases();
}

void apply_personality(const std::string& value) {
    const std::vector<std::string> names = personality_names();
    if (std::find(names.begin(), names.end(), value) == names.end()) {
        print_out("info string Personality %s not found; unchanged\n", value.c_str());
        return;
    }
    set_personality(value.c_str());
}

enum class OptionType { Spin, Check, String, Combo, Button };

struct UciOption {
    const char* name;
    OptionType type;
    int min, max;                                  // spin
    std::string (*current)();                      // the default shown: the value in use
    void (*apply)(const std::string& value);
};

const UciOption uci_options[] = {
    {"Hash", OptionType::Spin, 1, 0,
     [] { return std::to_string(hash_megabytes()); },
     [](const std::string& v) {
         const int mb = parse_bounded(v, 1, hash_max_megabytes());
         if (!hash_resize(mb)) print_out("info string Hash %d MB cannot be had; unchanged\n", mb);
     }},
    {"Threads", OptionType::Spin, 1, MAX_THREADS,
     [] { return std::to_string(thread_count.load()); },
     [](const std::string& v) { set_thread_count(parse_bounded(v, 1, MAX_THREADS)); }},
    {"Ponder", OptionType::Check, 0, 0,
     [] { return std::string(ponder_enabled ? "true" : "false"); },
     [](const std::string& v) { ponder_enabled = parse_check(v); }},
    {"OwnBook", OptionType::Check, 0, 0,
     [] { return std::string(own_book ? "true" : "false"); },
     [](const std::string& v) {
         own_book = parse_check(v);
         book_enabled = own_book && book_is_open();
     }},
    {"Book File", OptionType::String, 0, 0,
     [] { return std::string(shown_string(book_file_name)); }, apply_book},
    {"Personality", OptionType::Combo, 0, 0,
     [] { return std::string(personality_name[0] ? personality_name : "default"); },
     apply_personality},
    {"EGBB Path", OptionType::String, 0, 0,
     [] { return std::string(shown_string(egbb_path)); }, apply_egbb_path},
    {"EGBB Cache", OptionType::Spin, 1, MAX_EGBB_CACHE_MB,
     [] { return std::to_string(egbb_cache_mb); },
     [](const std::string& v) {
         const int mb = parse_bounded(v, 1, MAX_EGBB_CACHE_MB);
         if (mb == egbb_cache_mb) return;
         egbb_cache_mb = mb;
         reload_bitbases();
     }},
    {"Clear Hash", OptionType::Button, 0, 0, nullptr,
     [](const std::string&) { hash_clear_all(); }},
    {"Move Overhead", OptionType::Spin, 0, MAX_MOVE_OVERHEAD_MS,
     [] { return std::to_string(move_overhead_ms); },
     [](const std::string& v) { move_overhead_ms = parse_bounded(v, 0, MAX_MOVE_OVERHEAD_MS); }},
};

void print_option(const UciOption& o) {
    switch (o.type) {
    case OptionType::Spin: {
        const int max = o.max ? o.max : hash_max_megabytes();
        print_out("option name %s type spin default %s min %d max %d\n", o.name,
                  o.current().c_str(), o.min, max);
        break;
    }
    case OptionType::Check:
        print_out("option name %s type check default %s\n", o.name, o.current().c_str());
        break;
    case OptionType::String:
        print_out("option name %s type string default %s\n", o.name, o.current().c_str());
        break;
    case OptionType::Combo: {
        std::string vars;
        for (const std::string& name : personality_names()) vars += " var " + name;
        print_out("option name %s type combo default %s%s\n", o.name, o.current().c_str(),
                  vars.c_str());
        break;
    }
    case OptionType::Button:
        print_out("option name %s type button\n", o.name);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// Position
// ---------------------------------------------------------------------------------------------

// Plays moves[from..] on s; on an illegal one takes back what it played and names it in `bad`.
bool play_moves(SearchState& s, const std::vector<std::string>& moves, size_t from,
                std::string& bad) {
    for (size_t i = from; i < moves.size(); ++i) {
        if (!play_move_text(moves[i].c_str(), s)) {
            bad = moves[i];
            for (size_t k = from; k < i; ++k) unmake_move(s);
            return false;
        }
    }
    return true;
}

void refuse_position(const std::string& why) {
    print_out("info string position refused (%s); the position is unchanged\n", why.c_str());
}

// "position startpos|fen F... [moves M...]". A bad FEN or an illegal move keeps the position.
CommandResult position(CommandArgs& args) {
    char** w = args.words;
    int i = 0;
    std::string base;
    if (i < args.count && std::strcmp(w[i], "startpos") == 0) {
        base = "startpos";
        ++i;
    } else if (i < args.count && std::strcmp(w[i], "fen") == 0) {
        const int first = ++i;
        while (i < args.count && std::strcmp(w[i], "moves") != 0) ++i;
        base = join_words(w, first, i);
        if (base.empty()) {
            refuse_position("no FEN");
            return NEXT;
        }
    } else {
        refuse_position("startpos or fen expected");
        return NEXT;
    }
    std::vector<std::string> moves;
    if (i < args.count && std::strcmp(w[i], "moves") == 0) {
        for (++i; i < args.count; ++i) moves.emplace_back(w[i]);
    }

    std::string bad;
    if (base == position_base) {
        // The same game: back to the moves both lists share, then forward.
        size_t shared = 0;
        while (shared < moves.size() && shared < position_moves.size() &&
               moves[shared] == position_moves[shared])
            ++shared;
        for (size_t k = shared; k < position_moves.size(); ++k) unmake_move(main_state);
        if (!play_moves(main_state, moves, shared, bad)) {
            std::string again;
            play_moves(main_state, position_moves, shared, again);
            refuse_position("illegal move " + bad);
            return NEXT;
        }
    } else {
        // A new set-up, tried on the root search object first (it is free between searches).
        SearchState& trial = search_states[0];
        const bool fen_ok = base == "startpos" ? (set_start_position(trial), true)
                                               : set_fen(trial, base.c_str());
        if (!fen_ok) {
            refuse_position("bad FEN " + base);
            return NEXT;
        }
        if (!play_moves(trial, moves, 0, bad)) {
            refuse_position("illegal move " + bad);
            return NEXT;
        }
        if (base == "startpos") set_start_position(main_state);
        else set_fen(main_state, base.c_str());
        play_moves(main_state, moves, 0, bad);
    }
    position_base = base;
    position_moves = moves;
    game_result = GAME_ON;
    return NEXT;
}

CommandResult new_game(CommandArgs&) {
    command_new();
    position_base = "startpos";
    position_moves.clear();
    return NEXT;
}

// ---------------------------------------------------------------------------------------------
// go
// ---------------------------------------------------------------------------------------------

struct GoLimits {
    int64_t time[2] = {-1, -1};   // wtime, btime
    int64_t increment[2] = {0, 0};
    int moves_to_go = 0;
    int64_t move_time = -1;
    int depth = 0;
    uint64_t nodes = 0;
    int mate = 0;
    bool infinite = false;
    bool ponder = false;
    std::vector<Move> search_moves;
};

int64_t number_at(const CommandArgs& args, int i) {
    return i < args.count ? std::strtoll(args.words[i], nullptr, 10) : 0;
}

GoLimits parse_go(const CommandArgs& args) {
    GoLimits g;
    for (int i = 0; i < args.count; ++i) {
        const char* w = args.words[i];
        if (!std::strcmp(w, "wtime")) g.time[WHITE] = number_at(args, ++i);
        else if (!std::strcmp(w, "btime")) g.time[BLACK] = number_at(args, ++i);
        else if (!std::strcmp(w, "winc")) g.increment[WHITE] = number_at(args, ++i);
        else if (!std::strcmp(w, "binc")) g.increment[BLACK] = number_at(args, ++i);
        else if (!std::strcmp(w, "movestogo")) g.moves_to_go = int(number_at(args, ++i));
        else if (!std::strcmp(w, "movetime")) g.move_time = number_at(args, ++i);
        else if (!std::strcmp(w, "depth")) g.depth = int(number_at(args, ++i));
        else if (!std::strcmp(w, "nodes")) g.nodes = uint64_t(std::max<int64_t>(0, number_at(args, ++i)));
        else if (!std::strcmp(w, "mate")) g.mate = int(number_at(args, ++i));
        else if (!std::strcmp(w, "infinite")) g.infinite = true;
        else if (!std::strcmp(w, "ponder")) g.ponder = true;
        else if (!std::strcmp(w, "searchmoves")) {
            // Every following word that is a legal move; the list ends at the first other.
            SearchState& s = search_states[0];
            copy_position(s, main_state);
            for (; i + 1 < args.count; ++i) {
                const Move m = play_move_text(args.words[i + 1], s);
                if (!m) break;
                unmake_move(s);
                g.search_moves.push_back(m);
            }
        }
    }
    return g;
}

int64_t less_overhead(int64_t ms) { return std::max<int64_t>(MIN_MOVE_TIME_MS, ms - move_overhead_ms); }

// The clock for this go, through the clock module that xboard's commands set too: a fixed
// time per move (movetime), the clock (wtime/btime, winc/binc, movestogo), or no time limit.
// The depth cap (depth, or 2N plies for a mate in N) and the node limit hold in every mode.
void set_clock(const GoLimits& g, int side) {
    clock_clear_depth();
    clock_set_node_limit(g.nodes);
    if (g.move_time >= 0) {
        clock_set_move_time(less_overhead(g.move_time));
    } else if (g.time[side] >= 0) {
        clock_set_level(0, less_overhead(g.time[side]), g.increment[side]);
        clock_set_opponent_time(g.time[side ^ 1] >= 0 ? g.time[side ^ 1] : g.time[side]);
        clock_set_moves_to_go(g.moves_to_go);
    } else {
        clock_set_unlimited();
    }
    const int depth = g.depth > 0 ? g.depth : g.mate > 0 ? 2 * g.mate : 0;
    if (depth > 0) clock_set_depth(depth);
}

// The reply to expect after `best`: the second move of the line when it is legal, else the
// table's move.
Move ponder_move(Move best, Move second) {
    SearchState& s = search_states[0];
    copy_position(s, main_state);
    make_move(s, best);
    if (second && is_valid_move(s, second) && move_is_legal(s, second)) return second;
    return hash_reply(s);
}

void print_bestmove(Move best, Move second) {
    if (!best) {
        print_out("bestmove 0000\n");
        return;
    }
    char text[8];
    move_to_coordinates(best, text);
    const Move reply = ponder_move(best, second);
    if (!reply) {
        print_out("bestmove %s\n", text);
        return;
    }
    char reply_text[8];
    move_to_coordinates(reply, reply_text);
    print_out("bestmove %s ponder %s\n", text, reply_text);
}

// Keeps a line for the command loop, which runs it after the bestmove.
void keep_line(const char* line) {
    if (line != kept_line) std::memcpy(kept_line, line, INPUT_LINE_SIZE);
    kept_line_ready = 1;
}

enum class SearchLine { Ready, PonderHit, Stop, Other, Empty };

// What a line read during a search is, by its first word.
SearchLine classify(const char* line) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (*line && blank(*line)) ++line;
    const char* end = line;
    while (*end && !blank(*end)) ++end;
    const std::string word(line, end);
    if (word.empty()) return SearchLine::Empty;
    if (word == "isready") return SearchLine::Ready;
    if (word == "ponderhit") return SearchLine::PonderHit;
    if (word == "stop") return SearchLine::Stop;
    return SearchLine::Other;
}

void wait_for_ready() {
    while (!bitbases_ready.load(std::memory_order_acquire)) sleep_ms(READY_WAIT_MS);
}

// After an infinite or ponder search that ended by itself: the bestmove waits for the line
// that ends the search (stop, ponderhit, or any other command, which then runs).
void wait_for_stop() {
    for (;;) {
        const LineRead r = read_line(kept_line);
        if (r == LineRead::END) return;
        if (r == LineRead::TOO_LONG) continue;
        switch (classify(kept_line)) {
        case SearchLine::Ready: print_out("readyok\n"); break;
        case SearchLine::Empty: break;
        case SearchLine::PonderHit:
        case SearchLine::Stop: return;
        case SearchLine::Other: keep_line(kept_line); return;
        }
    }
}

CommandResult go(CommandArgs& args) {
    const GoLimits g = parse_go(args);
    const int side = main_state.side;
    set_clock(g, side);
    current_search = UciSearch{};
    current_search.pondering = g.ponder;
    current_search.mate_moves = g.mate;
    current_search.infinite = g.infinite || (g.time[side] < 0 && g.move_time < 0 && g.depth <= 0 &&
                                             g.nodes == 0 && g.mate <= 0);
    game_clock.infinite = current_search.infinite || current_search.pondering;
    engine_side = EngineSide(side);
    root_move_filter.count = 0;
    for (Move m : g.search_moves) {
        if (root_move_filter.count < MAX_MOVES) root_move_filter.moves[root_move_filter.count++] = m;
    }

    SearchState& s = search_states[0];
    copy_position(s, main_state);
    const Move best = think(s);
    const PlyFrame& root = s.frames[0];
    const Move second = best && root.pv_length > 1 && root.pv[0] == best ? root.pv[1] : MOVE_NONE;
    game_clock.infinite = 0;
    root_move_filter.count = 0;
    if (!current_search.stopped && (current_search.infinite || current_search.pondering))
        wait_for_stop();
    print_bestmove(best, second);
    return NEXT;
}

// ---------------------------------------------------------------------------------------------
// The other commands
// ---------------------------------------------------------------------------------------------

CommandResult uci(CommandArgs&) {
    egbb_cache_mb = egbb_cache_size >> 20;
    if (egbb_cache_mb < 1) egbb_cache_mb = 1;
    print_out("id name Tarnwel %s\n", ENGINE_VERSION);
    print_out("id author %s\n", ENGINE_AUTHOR);
    for (const UciOption& o : uci_options) print_option(o);
    print_out("uciok\n");
    return NEXT;
}

CommandResult isready(CommandArgs&) {
    wait_for_ready();
    print_out("readyok\n");
    return NEXT;
}

// "setoption name N... [value V...]": option names are matched without regard to case.
CommandResult setoption(CommandArgs& args) {
    char** w = args.words;
    int i = 0;
    if (i < args.count && std::strcmp(w[i], "name") == 0) ++i;
    const int name_start = i;
    while (i < args.count && std::strcmp(w[i], "value") != 0) ++i;
    const std::string name = join_words(w, name_start, i);
    const std::string value = i < args.count ? join_words(w, i + 1, args.count) : "";
    for (const UciOption& o : uci_options) {
        if (same_word(o.name, name.c_str())) {
            o.apply(value);
            return NEXT;
        }
    }
    print_out("info string unknown option %s\n", name.c_str());
    return NEXT;
}

CommandResult quit(CommandArgs&) { return CommandResult::Quit; }

CommandResult ignore(CommandArgs&) { return NEXT; }

CommandResult bench(CommandArgs& args) {
    int taken = 0;
    command_bench(args.words, args.count, taken);
    return NEXT;
}

CommandResult print_board_command(CommandArgs&) {
    print_board(main_state);
    return NEXT;
}

// Every word up to the end of the line belongs to the command (UCI has one command per line).
constexpr Command uci_commands[] = {
    {"uci", 0, 0, nullptr, uci},
    {"debug", 0, REST_OF_LINE, nullptr, ignore},
    {"isready", 0, 0, nullptr, isready},
    {"setoption", 0, REST_OF_LINE, nullptr, setoption},
    {"register", 0, REST_OF_LINE, nullptr, ignore},
    {"ucinewgame", 0, 0, nullptr, new_game},
    {"position", 0, REST_OF_LINE, nullptr, position},
    {"go", 0, REST_OF_LINE, nullptr, go},
    // Outside a search there is nothing to stop.
    {"stop", 0, 0, nullptr, ignore},
    {"ponderhit", 0, 0, nullptr, ignore},
    {"quit", 0, 0, nullptr, quit},
    // Not UCI, but what people typing to a UCI engine expect: the board, and the bench.
    {"d", 0, 0, nullptr, print_board_command},
    {"bench", 0, REST_OF_LINE, nullptr, bench},
};

// Unknown words are skipped: the rest of the line may still hold a command.
void skip_word(char* word) { print_out("info string unknown command %s\n", word); }

void enter_uci() {
    protocol = Protocol::Uci;
    note_style = NoteStyle::UciInfo;
    thinking_protocol = ThinkingProtocol::Uci;
}

}  // namespace

bool uci_execute(char** tokens) { return run_commands(uci_commands, tokens, skip_word); }

bool uci_protocol() { return protocol == Protocol::Uci; }

void choose_protocol(bool use_uci) {
    if (use_uci) enter_uci();
    else protocol = Protocol::Xboard;
}

bool execute_input_line(char** tokens) {
    if (protocol == Protocol::Undecided && tokens[0]) {
        if (std::strcmp(tokens[0], "uci") == 0) enter_uci();
        else protocol = Protocol::Xboard;
    }
    return protocol == Protocol::Uci ? uci_execute(tokens) : execute_commands(tokens);
}

bool uci_check_input(SearchState&, int elapsed) {
    bool line_read = false;
    if (input_pending()) {
        line_read = true;
        const LineRead r = read_line(kept_line);
        if (r == LineRead::END) {
            current_search.stopped = true;
            think_state.abort.store(1, std::memory_order_relaxed);
            return true;
        }
        switch (r == LineRead::TOO_LONG ? SearchLine::Empty : classify(kept_line)) {
        case SearchLine::Ready:
            print_out("readyok\n");
            break;
        case SearchLine::Empty:
            break;
        case SearchLine::PonderHit:
            if (current_search.pondering) {
                current_search.pondering = false;
                clock_ponder_hit(elapsed);
            }
            break;
        case SearchLine::Stop:
            current_search.stopped = true;
            think_state.abort.store(1, std::memory_order_relaxed);
            return true;
        case SearchLine::Other:
            keep_line(kept_line);
            current_search.stopped = true;
            think_state.abort.store(1, std::memory_order_relaxed);
            return true;
        }
    }
    if (current_search.mate_moves) {
        // The best root move mates in mate_moves or fewer (the engine's view).
        const int score = think_state.root_score;
        const int mine = main_state.side == WHITE ? score : -score;
        if (mine >= MATE_SCORE - MATE_STEP * (2 * current_search.mate_moves))
            think_state.abort.store(1, std::memory_order_relaxed);
    }
    return line_read;
}
