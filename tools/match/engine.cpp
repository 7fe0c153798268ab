/*
 * Runs a chess engine as a child process and speaks UCI or xboard with it. An EngineSetup comes
 * from the built-in table and from key=value settings; start launches the program, does the
 * handshake and sends the init lines. A game then goes through new_game or resume, begin_turn when
 * the engine is to move, and parse_line, which turns output lines into EngineEvents and updates
 * depth and score. For xboard, known_moves_ and playing_ track what is on the engine's board and
 * whether it answers moves by itself, whereas UCI gets the whole game again on each turn. stop
 * ends the process and removes its temporary folder.
 */
#include "engine.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr size_t TRANSCRIPT_LINES = 40;
// A protocol-1 xboard engine says no "feature" at all: after this long without one, go on.
// Generous, since an engine busy allocating its tables on a loaded machine answers late, and
// taking it for a protocol-1 engine would cost it setboard and ping.
constexpr int FEATURE_WAIT_MS = 10000;
// Top of the common score scale: a mate n plies away scores MATE_SCORE - n, whichever protocol
// reported it.
constexpr int MATE_SCORE = 100000;
// Base of the mate scores that xboard engines print. It equals MATE_SCORE in value but counts the
// other way, so parse_line converts.
constexpr int XBOARD_MATE = 100000;
constexpr int QUIT_GRACE_MS = 500;

// The Debian engines and Tarnwel, set up to play as in a rating list: no book, no
// pondering, one thread.
struct KnownEngine {
    const char* key;
    const char* name;
    Protocol protocol;
    // Program first, then its arguments. options go out in the form of the protocol, init lines as
    // they stand after the handshake.
    std::vector<std::string> command;
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> init;
};

const std::vector<KnownEngine>& known_engines() {
    static const std::vector<KnownEngine> table = {
        {"fairymax", "Fairy-Max", Protocol::XBOARD, {"fairymax"}, {}, {}},
        {"phalanx", "Phalanx", Protocol::XBOARD, {"phalanx", "-b-", "-l-"}, {}, {}},
        {"sjeng", "Sjeng", Protocol::XBOARD, {"sjeng"}, {}, {}},
        {"gnuchess", "GNU Chess", Protocol::UCI, {"gnuchess", "-u"}, {{"OwnBook", "false"}}, {}},
        {"toga2", "Toga II", Protocol::UCI, {"toga2"},
         {{"OwnBook", "false"}, {"Number of Threads", "1"}}, {}},
        {"glaurung", "Glaurung", Protocol::UCI, {"glaurung"},
         {{"OwnBook", "false"}, {"Threads", "1"}, {"Ponder", "false"}}, {}},
        {"stockfish", "Stockfish", Protocol::UCI, {"stockfish"},
         {{"Threads", "1"}}, {}},
        // Beside the runner in the build folder; its working directory holds links to run/.
        {"tarnwel", "Tarnwel", Protocol::XBOARD, {"tarnwel"}, {}, {"book off", "mt 1"}},
    };
    return table;
}

// Resolves the link to the running program, so the result does not depend on the current folder.
// If the link cannot be read, the current folder stands in.
std::string runner_dir() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "." : self.parent_path().string();
}

// Debian puts games in /usr/games, which a non-interactive PATH may lack.
std::string find_program(const std::string& program) {
    // A name with a slash is already a path and is not searched for; the tarnwel entry gets one in
    // known_engine.
    if (program.find('/') != std::string::npos) return program;
    const char* path = std::getenv("PATH");
    // The game folders come after PATH, so a program found on PATH wins.
    std::stringstream dirs(std::string(path ? path : "") + ":/usr/games:/usr/local/games");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        // An unset PATH makes the first item empty, which would otherwise turn into a path at the
        // root.
        if (dir.empty()) continue;
        const std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    // Not found: the bare name goes back unchanged and the process start has to deal with it.
    return program;
}

bool starts_with(const std::string& text, const std::string& prefix) {
    // Searching backwards from position 0 can match only there, so the rest of the text is not
    // scanned.
    return text.rfind(prefix, 0) == 0;
}

std::vector<std::string> words(const std::string& line) {
    std::stringstream ss(line);
    std::vector<std::string> out;
    for (std::string w; ss >> w;) out.push_back(w);
    return out;
}

// Drops trailing zeros: 1500 gives 1.5, 60 gives 0.06 and 2000 gives 2. The loop that strips zeros
// ends because ms % 1000 is not 0, which leaves a non-zero digit.
std::string seconds_text(int64_t ms) {
    std::ostringstream out;
    out << ms / 1000;
    if (ms % 1000) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", int(ms % 1000));
        std::string f = frac;
        while (f.back() == '0') f.pop_back();
        out << f;
    }
    return out.str();
}

// Takes seconds or minutes:seconds, with fractions: 1:30 gives 90000 and 0.5 gives 500. ms is left
// alone on failure.
bool parse_seconds(const std::string& text, int64_t& ms) {
    if (text.empty()) return false;
    char* end = nullptr;
    const size_t colon = text.find(':');
    double seconds = 0;
    if (colon != std::string::npos) {
        const double minutes = std::strtod(text.c_str(), &end);
        // The minutes must end exactly at the colon, so stray characters before it are refused.
        if (end != text.c_str() + colon) return false;
        seconds = minutes * 60 + std::strtod(text.c_str() + colon + 1, &end);
    } else {
        seconds = std::strtod(text.c_str(), &end);
    }
    if (*end != '\0' || seconds < 0) return false;
    // Rounds, because most decimal fractions have no exact binary form and truncation could lose a
    // millisecond.
    ms = int64_t(std::llround(seconds * 1000));
    return true;
}

// Result claims of an xboard engine: "1-0 {White mates}", "1/2-1/2 {...}".
bool result_claim(const std::string& line, std::string& result) {
    for (const char* r : {"1-0", "0-1", "1/2-1/2"}) {
        // The result must end the line or be followed by a space, so a longer word that merely
        // begins like a result is no claim.
        if (starts_with(line, r) && (line.size() == std::strlen(r) || line[std::strlen(r)] == ' ')) {
            result = r;
            return true;
        }
    }
    return false;
}

}  // namespace

// Copies the entry, so later settings change the caller's setup and not the shared table. An
// unknown key returns false with setup untouched.
bool known_engine(const std::string& key, EngineSetup& setup) {
    for (const KnownEngine& k : known_engines()) {
        if (key != k.key) continue;
        setup.name = k.name;
        setup.protocol = k.protocol;
        setup.command = k.command;
        setup.options = k.options;
        setup.init = k.init;
        if (key == "tarnwel") {
            // The path contains a slash, so find_program will not look for another program of that
            // name on PATH.
            setup.command[0] = runner_dir() + "/tarnwel";
            setup.sandbox = TARNWEL_SOURCE_DIR "/run";
        }
        return true;
    }
    return false;
}

// Prints the options and init lines in the syntax that apply_engine_setting reads. A setting whose
// option name has a space, such as Number of Threads, is put in quotes.
std::string known_engine_list() {
    std::string out;
    for (const KnownEngine& k : known_engines()) {
        out += std::string(k.key) + " (" + (k.protocol == Protocol::UCI ? "UCI" : "xboard") + "):";
        for (const auto& w : k.command) out += " " + w;
        for (const auto& o : k.options) {
            const std::string word = "option." + o.first + "=" + o.second;
            out += o.first.find(' ') == std::string::npos ? " " + word : " \"" + word + "\"";
        }
        for (const auto& i : k.init) out += " init=\"" + i + "\"";
        out += "\n";
    }
    return out;
}

// Splits at the first '=', so the value may contain more of them. Settings apply in the order
// given: cmd replaces the command, and arg adds one argument to whatever is there, so arg belongs
// after cmd.
bool apply_engine_setting(EngineSetup& setup, const std::string& setting, std::string& error) {
    const size_t eq = setting.find('=');
    if (eq == std::string::npos) {
        error = "engine setting without '=': " + setting;
        return false;
    }
    const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
    if (key == "name") {
        setup.name = value;
    } else if (key == "cmd") {
        // The program and its arguments, split at spaces.
        setup.command = words(value);
    } else if (key == "arg") {
        // Unlike cmd, the value is not split, so this is the way to pass an argument that contains
        // spaces.
        setup.command.push_back(value);
    } else if (key == "dir") {
        setup.dir = value;
        // dir and sandbox exclude each other, and the later one wins. start would otherwise
        // override dir with the sandbox folder.
        setup.sandbox.clear();
    } else if (key == "sandbox") {
        setup.sandbox = value;
        setup.dir.clear();
    } else if (key == "proto") {
        if (value != "xboard" && value != "uci") {
            error = "proto must be xboard or uci: " + value;
            return false;
        }
        setup.protocol = value == "uci" ? Protocol::UCI : Protocol::XBOARD;
    } else if (starts_with(key, "option.")) {
        // Skips the seven characters of "option.". Entries are appended, so a repeated name is
        // sent twice, the later value last.
        setup.options.emplace_back(key.substr(7), value);
    } else if (key == "init") {
        setup.init.push_back(value);
    } else if (key == "ponder") {
        setup.ponder = value == "on" || value == "1" || value == "true";
    } else {
        error = "unknown engine setting: " + key;
        return false;
    }
    return true;
}

// Reads moves/base+increment, where the first and last part may be missing. 40/5:00+0.5 gives 40
// moves, 300000 ms and 500 ms. The parts are cut off from the left and then from the right, and tc
// is assigned only once they have all parsed.
bool TimeControl::parse_clock(const std::string& text, TimeControl& tc) {
    TimeControl out;
    out.kind = Kind::CLOCK;
    std::string rest = text;
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        char* end = nullptr;
        out.moves = int(std::strtol(rest.c_str(), &end, 10));
        if (end != rest.c_str() + slash || out.moves <= 0) return false;
        rest = rest.substr(slash + 1);
    }
    const size_t plus = rest.find('+');
    out.increment_ms = 0;
    if (plus != std::string::npos) {
        if (!parse_seconds(rest.substr(plus + 1), out.increment_ms)) return false;
        rest = rest.substr(0, plus);
    }
    // The base time must be above zero, while an increment of zero is accepted.
    if (!parse_seconds(rest, out.base_ms) || out.base_ms <= 0) return false;
    tc = out;
    return true;
}

// Writes times in plain seconds, so a clock read from 40/5:00+0.5 comes out as 40/300+0.5. Two
// seconds per move gives 1/2; nodes and depth have no form here and give a dash.
std::string TimeControl::pgn_tag() const {
    switch (kind) {
    case Kind::CLOCK:
        return (moves ? std::to_string(moves) + "/" : "") + seconds_text(base_ms) +
               (increment_ms ? "+" + seconds_text(increment_ms) : "");
    case Kind::MOVE_TIME:
        return "1/" + seconds_text(move_ms);
    default:
        return "-";
    }
}

std::string TimeControl::describe() const {
    switch (kind) {
    case Kind::CLOCK: return pgn_tag();
    case Kind::MOVE_TIME: return seconds_text(move_ms) + " s per move";
    case Kind::NODES: return std::to_string(nodes) + " nodes per move";
    case Kind::DEPTH: return "depth " + std::to_string(depth);
    }
    return "";
}

Engine::Engine(EngineSetup setup) : setup_(std::move(setup)) {}

Engine::~Engine() { stop(); }

// Sees the traffic in both directions: the logger gets the lines as they come, while the
// transcript keeps the last TRANSCRIPT_LINES of them.
void Engine::note(const std::string& direction, const std::string& line) {
    if (logger) logger(setup_.name + " " + direction + " " + line);
    transcript_.push_back(direction + " " + line);
    if (transcript_.size() > TRANSCRIPT_LINES) transcript_.pop_front();
}

std::string Engine::transcript() const {
    std::string out;
    for (const auto& line : transcript_) out += "    " + line + "\n";
    return out;
}

// The line is noted even when there is no process to take it, and the result is then false.
bool Engine::send(const std::string& line) {
    note(">", line);
    return process_ && process_->send(line);
}

// Builds a fresh folder of links to the sandbox's entries, so new files the engine creates in its
// working folder do not land in the shared one.
bool Engine::prepare_sandbox(std::string& error) {
    // mkdtemp writes the chosen name over the X characters, hence a writable array and not a
    // string literal pointer.
    char pattern[] = "/tmp/tarnwel-match-XXXXXX";
    if (!mkdtemp(pattern)) {
        error = "cannot make a temporary folder";
        return false;
    }
    // Set before the links are made, so that stop removes the folder even if a later step fails.
    work_dir_ = pattern;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(setup_.sandbox, ec)) {
        // Not linked, so anything the engine writes under that name stays in the temporary folder.
        if (entry.path().filename() == "log") continue;
        // A relative target would be resolved from the temporary folder and miss, hence the
        // absolute path.
        fs::create_symlink(fs::absolute(entry.path()), fs::path(work_dir_) / entry.path().filename(), ec);
    }
    if (ec) {
        error = "cannot prepare a working folder from " + setup_.sandbox + ": " + ec.message();
        return false;
    }
    return true;
}

bool Engine::start(int timeout_ms, std::string& error) {
    // Makes start usable as a restart: the previous process and folder are gone before new ones
    // are made.
    stop();
    transcript_.clear();
    if (setup_.command.empty()) {
        error = setup_.name + ": no command";
        return false;
    }
    std::string dir = setup_.dir;
    if (!setup_.sandbox.empty()) {
        if (!prepare_sandbox(error)) return false;
        dir = work_dir_;
    }
    std::vector<std::string> argv = setup_.command;
    argv[0] = find_program(argv[0]);
    process_ = std::make_unique<ChildProcess>();
    if (!process_->start(argv, dir, error)) return false;
    // One deadline covers the whole handshake, so a talkative engine cannot stretch it line by
    // line.
    const int64_t deadline = clock_ms() + timeout_ms;
    const bool ok = setup_.protocol == Protocol::UCI ? handshake_uci(deadline, error)
                                                    : handshake_xboard(deadline, error);
    // The process is left in place on failure; the next stop or start, or the destructor, cleans
    // up.
    if (!ok) return false;
    for (const auto& line : setup_.init) send(line);
    return true;
}

// May be called repeatedly: the pointer and the folder name are cleared once dealt with. The
// process goes first because it works inside the folder.
void Engine::stop() {
    if (process_) {
        // Both protocols use the same word for this. QUIT_GRACE_MS is then handed to the process's
        // own stop.
        if (process_->running()) send("quit");
        process_->stop(QUIT_GRACE_MS);
        process_.reset();
    }
    if (!work_dir_.empty()) {
        std::error_code ec;
        // remove_all deletes the links themselves and does not follow them, so the sandbox's files
        // stay.
        fs::remove_all(work_dir_, ec);
        work_dir_.clear();
    }
    playing_ = thinking_ = false;
}

// Lines before the wanted one are noted and dropped, without going through parse_line. Features
// are the exception, since an xboard engine may still send some while sync waits for its pong.
bool Engine::wait_for(const std::string& prefix, int64_t deadline) {
    std::string line;
    while (process_->read_line(line, deadline)) {
        note("<", line);
        if (setup_.protocol == Protocol::XBOARD && starts_with(line, "feature")) parse_features(line);
        if (starts_with(line, prefix)) return true;
    }
    return false;
}

// Walks key=value pairs where a value is quoted or ends at a space. In feature ping=1 myname="A 1"
// done=1 the quotes keep the space inside the name. Reaching a rest without '=' ends the walk.
void Engine::parse_features(const std::string& line) {
    feature_seen_ = true;
    size_t i = std::strlen("feature");
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        const size_t eq = line.find('=', i);
        if (eq == std::string::npos) break;
        const std::string key = line.substr(i, eq - i);
        std::string value;
        i = eq + 1;
        if (i < line.size() && line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            // A missing closing quote makes the value run to the end of the line.
            value = line.substr(i + 1, close == std::string::npos ? std::string::npos : close - i - 1);
            i = close == std::string::npos ? line.size() : close + 1;
        } else {
            const size_t space = line.find(' ', i);
            value = line.substr(i, space == std::string::npos ? std::string::npos : space - i);
            i = space == std::string::npos ? line.size() : space;
        }
        // done=0 thus sets feature_seen_ but not feature_done_, which makes handshake_xboard wait
        // until the full deadline instead of the short one.
        const bool on = value == "1";
        if (key == "setboard") feature_setboard_ = on;
        else if (key == "usermove") feature_usermove_ = on;
        else if (key == "ping") feature_ping_ = on;
        else if (key == "san") feature_san_ = on;
        else if (key == "done") feature_done_ = on;
        // Options and variants are taken as offered; everything we read is accepted.
        if (key == "setboard" || key == "usermove" || key == "ping" || key == "san" ||
            key == "done" || key == "myname" || key == "sigint" || key == "sigterm" ||
            key == "time" || key == "reuse" || key == "colors" || key == "name")
            send("accepted " + key);
        else if (key != "option" && key != "variants")
            send("rejected " + key);
    }
}

bool Engine::handshake_xboard(int64_t deadline, std::string& error) {
    send("xboard");
    send("protover 2");
    // Features until "done=1"; an engine that names none within the wait speaks protocol 1.
    const int64_t first = std::min(deadline, clock_ms() + FEATURE_WAIT_MS);
    std::string line;
    while (!feature_done_) {
        // The first feature proves that the engine knows protocol 2, so from then on it gets the
        // full deadline to finish its list.
        const int64_t until = feature_seen_ ? deadline : first;
        if (!process_->read_line(line, until)) {
            if (process_->ended()) {
                error = setup_.name + " exited during the handshake";
                return false;
            }
            if (feature_seen_ && clock_ms() >= deadline) {
                error = setup_.name + " never said feature done=1";
                return false;
            }
            // Silence without a single feature is no error: the flags stay as they are and the
            // engine is driven without the features it did not offer.
            if (!feature_seen_) break;
            continue;
        }
        note("<", line);
        if (starts_with(line, "feature")) parse_features(line);
    }
    // Sent after the feature list is complete, in the xboard form; the UCI handshake sends the
    // same pairs as setoption.
    for (const auto& [key, value] : setup_.options) send("option " + key + "=" + value);
    return true;
}

bool Engine::handshake_uci(int64_t deadline, std::string& error) {
    send("uci");
    if (!wait_for("uciok", deadline)) {
        error = setup_.name + (process_->ended() ? " exited" : " did not answer") + " uci with uciok";
        return false;
    }
    // A UCI engine lists its options before uciok, so setting them waits until that has arrived.
    for (const auto& [key, value] : setup_.options) send("setoption name " + key + " value " + value);
    return true;
}

// Returns once the engine has worked through what was sent before, so slow set-up is not charged
// to its first move. An xboard engine without ping cannot confirm that, and then only its being
// alive is tested.
bool Engine::sync(int64_t deadline) {
    if (setup_.protocol == Protocol::UCI) {
        send("isready");
        return wait_for("readyok", deadline);
    }
    if (!feature_ping_) return process_->running();
    // A new number per ping keeps a late pong to an earlier one from passing as this answer.
    const std::string n = std::to_string(++ping_counter_);
    send("ping " + n);
    return wait_for("pong " + n, deadline);
}

// Needs a successful start before it, as process_ is used without a test. UCI gets no position
// here; begin_turn sends it.
bool Engine::new_game(const std::string& fen, const TimeControl& tc, int timeout_ms,
                      std::string& error) {
    // Lines left from the last game (a claim after its end) must not count in this one.
    process_->pump();
    // The deadline 0 has already passed, so only lines that are ready are read. They go to the
    // transcript but raise no event.
    std::string stale;
    while (process_->line_ready() && process_->read_line(stale, 0)) note("<", stale);

    start_fen_ = fen;
    tc_ = tc;
    known_moves_ = 0;
    moves_played_ = 0;
    playing_ = thinking_ = false;
    if (setup_.protocol == Protocol::UCI) {
        send("ucinewgame");
    } else {
        send("new");
        // After new an xboard engine plays Black and would answer the first move; force makes it
        // just record moves until go.
        send("force");
        if (!fen.empty() && !send_position(fen, error)) return false;
        // Turns on the thinking output from which parse_line takes depth and score.
        send("post");
        // hard switches pondering on, easy switches it off.
        send(setup_.ponder ? "hard" : "easy");
        switch (tc.kind) {
        case TimeControl::Kind::CLOCK: {
            // level takes minutes with optional seconds: 90500 ms becomes 1:30 and 300000 ms
            // becomes 5. The part below a second is dropped here and shows up in the time lines of
            // begin_turn.
            const int64_t seconds = tc.base_ms / 1000;
            std::string base = std::to_string(seconds / 60);
            if (seconds % 60) base += ":" + std::to_string(seconds % 60);
            // Clocks below a second: level takes whole seconds, the time lines say the rest.
            if (seconds == 0) base = "0:01";
            send("level " + std::to_string(tc.moves) + " " + base + " " + seconds_text(tc.increment_ms));
            break;
        }
        case TimeControl::Kind::MOVE_TIME:
            // Whole seconds, and at least one: 2500 ms is sent as 2 and 300 ms as 1.
            send("st " + std::to_string(std::max<int64_t>(1, tc.move_ms / 1000)));
            break;
        case TimeControl::Kind::DEPTH:
            send("sd " + std::to_string(tc.depth));
            break;
        case TimeControl::Kind::NODES:
            error = setup_.name + ": a fixed node count needs a UCI engine";
            return false;
        }
    }
    if (!sync(clock_ms() + timeout_ms)) {
        error = setup_.name + (process_->ended() ? " exited" : " did not answer") + " before the game";
        return false;
    }
    return true;
}

// Without setboard the position is entered man by man in edit mode. The return value tells whether
// the position can be expressed, not whether the lines got through; the sync in new_game notices a
// dead engine.
bool Engine::send_position(const std::string& fen, std::string& error) {
    if (feature_setboard_) return send("setboard " + fen), true;
    // Edit mode has White to move and takes castling from where kings and rooks stand.
    if (words(fen).size() > 1 && words(fen)[1] == "b") {
        error = setup_.name + " has no setboard and cannot take a position with Black to move";
        return false;
    }
    std::vector<std::string> men[2];
    // FEN starts with the eighth rank, so rank counts down from 7. In a last row of 4K3 the digit
    // moves file to 4, and the king becomes Ke1.
    int rank = 7, file = 0;
    for (char c : fen.substr(0, fen.find(' '))) {
        if (c == '/') {
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            const bool black = std::islower(static_cast<unsigned char>(c));
            // The bool serves as the index: capitals are White's men and go to men[0].
            men[black].push_back(std::string(1, char(std::toupper(c))) + char('a' + file) +
                                 char('1' + rank));
            ++file;
        }
    }
    send("edit");
    // Clears the board. White's men follow, c switches to Black's, and the final dot leaves edit
    // mode.
    send("#");
    for (const auto& man : men[0]) send(man);
    send("c");
    for (const auto& man : men[1]) send(man);
    send(".");
    return true;
}

// Sends nothing: the caller vouches that the engine's board already holds the first moves of the
// game from fen. With playing_ false, the next begin_turn sends the remaining ones and then go.
void Engine::resume(const std::string& fen, const TimeControl& tc, size_t moves) {
    start_fen_ = fen;
    tc_ = tc;
    known_moves_ = moves;
    moves_played_ = 0;
    playing_ = thinking_ = false;
}

// Moves go out bare unless the engine asked for usermove, and in coordinates unless it asked for
// SAN.
std::string Engine::move_text(const std::string& coordinates, const std::string& san) const {
    return (feature_usermove_ ? "usermove " : "") + (feature_san_ ? san : coordinates);
}

// coordinates and san list the same moves from the start position in two notations, so they must
// be equally long. side is 0 for White, and own_ms is the clock of that side.
void Engine::begin_turn(const std::vector<std::string>& coordinates,
                        const std::vector<std::string>& san, int side, int64_t own_ms,
                        int64_t other_ms) {
    // Cleared so that the values of the previous search are not taken for this one if the engine
    // prints nothing.
    depth = 0;
    has_score = false;
    thinking_ = true;
    const bool clock = tc_.kind == TimeControl::Kind::CLOCK;
    if (setup_.protocol == Protocol::UCI) {
        std::string position = start_fen_.empty() ? "position startpos" : "position fen " + start_fen_;
        if (!coordinates.empty()) position += " moves";
        for (const auto& m : coordinates) position += " " + m;
        send(position);
        std::string go = "go";
        switch (tc_.kind) {
        case TimeControl::Kind::CLOCK: {
            // UCI names the clocks by colour, while the caller gives them by who is to move.
            const int64_t white = side == 0 ? own_ms : other_ms, black = side == 0 ? other_ms : own_ms;
            go += " wtime " + std::to_string(white) + " btime " + std::to_string(black) + " winc " +
                  std::to_string(tc_.increment_ms) + " binc " + std::to_string(tc_.increment_ms);
            if (tc_.moves) {
                // Half the moves, rounded down, is what the side to move has played, whichever
                // side began. After 85 moves at 40 per control that is 42, which leaves 38 to go.
                const int played = int(coordinates.size() / 2);
                go += " movestogo " + std::to_string(tc_.moves - played % tc_.moves);
            }
            break;
        }
        case TimeControl::Kind::MOVE_TIME: go += " movetime " + std::to_string(tc_.move_ms); break;
        case TimeControl::Kind::NODES: go += " nodes " + std::to_string(tc_.nodes); break;
        case TimeControl::Kind::DEPTH: go += " depth " + std::to_string(tc_.depth); break;
        }
        send(go);
        return;
    }
    // xboard: clock lines come before the move that starts the engine thinking.
    auto clock_lines = [&] {
        if (!clock) return;
        // xboard clocks count hundredths of a second: 300000 ms is sent as 30000. An overdrawn
        // clock is sent as 0.
        send("time " + std::to_string(std::max<int64_t>(own_ms, 0) / 10));
        send("otim " + std::to_string(std::max<int64_t>(other_ms, 0) / 10));
    };
    // The engine is already playing and exactly one move is new to it, so that move alone sets it
    // thinking. In other cases the missing moves are fed in force mode and go starts the search.
    if (playing_ && known_moves_ + 1 == coordinates.size()) {
        clock_lines();
        send(move_text(coordinates.back(), san.back()));
    } else {
        // Without force a playing engine would answer the first of the moves fed to it.
        if (playing_) send("force");
        for (size_t i = known_moves_; i < coordinates.size(); ++i) send(move_text(coordinates[i], san[i]));
        clock_lines();
        send("go");
        playing_ = true;
    }
    known_moves_ = coordinates.size();
}

// Brings an xboard engine's board up to date without starting a search. It is left in force mode,
// which the next begin_turn ends with go. UCI needs nothing, as its position line repeats the
// whole game.
void Engine::catch_up(const std::vector<std::string>& coordinates, const std::vector<std::string>& san) {
    if (setup_.protocol != Protocol::XBOARD || known_moves_ >= coordinates.size()) return;
    if (playing_) send("force");
    playing_ = false;
    for (size_t i = known_moves_; i < coordinates.size(); ++i) send(move_text(coordinates[i], san[i]));
    known_moves_ = coordinates.size();
}

// UCI has no message for this, so only xboard engines are told. force follows the result so that
// the engine does not play on.
void Engine::end_game(const std::string& result, const std::string& reason) {
    if (!process_ || !process_->running()) return;
    if (setup_.protocol == Protocol::XBOARD) {
        send("result " + result + " {" + reason + "}");
        send("force");
        playing_ = false;
    }
}

// Handles one line of output. Depth and score go into the engine's members, while moves, claims,
// resignations and refusals go into the returned event. A line that fits no pattern gives an event
// left at its defaults.
EngineEvent Engine::parse_line(const std::string& line) {
    note("<", line);
    EngineEvent event;
    const std::vector<std::string> w = words(line);
    if (w.empty()) return event;
    if (setup_.protocol == Protocol::UCI) {
        if (w[0] == "bestmove") {
            event.kind = EngineEvent::Kind::MOVE;
            // A bestmove without a move still counts as one, with empty text for the caller to
            // judge.
            event.text = w.size() > 1 ? w[1] : "";
        } else if (w[0] == "info") {
            event.kind = EngineEvent::Kind::INFO;
            // Scans for the two wanted words and passes over the other fields, whatever their
            // order. The bound guarantees a word after w[i].
            for (size_t i = 1; i + 1 < w.size(); ++i) {
                if (w[i] == "depth") {
                    depth = std::atoi(w[i + 1].c_str());
                } else if (w[i] == "score" && i + 2 < w.size()) {
                    // Bounds come as "lowerbound"/"upperbound" after the value: taken as is.
                    const int value = std::atoi(w[i + 2].c_str());
                    if (w[i + 1] == "cp") score = value, has_score = true;
                    if (w[i + 1] == "mate") {
                        // UCI counts mates in moves, negative when the engine is being mated. mate
                        // 3 is 5 plies and gives 99995; mate -2 is 4 plies and gives -99996.
                        score = value > 0 ? MATE_SCORE - (2 * value - 1) : -MATE_SCORE - 2 * value;
                        has_score = true;
                    }
                }
            }
        }
        return event;
    }
    std::string claimed;
    if (w[0] == "move" && w.size() > 1) {
        event.kind = EngineEvent::Kind::MOVE;
        event.text = w[1];
    } else if (w[0] == "resign" || (w[0] == "tellics" && w.size() > 1 && w[1] == "resign")) {
        event.kind = EngineEvent::Kind::RESIGN;
    } else if (result_claim(line, claimed)) {
        event.kind = EngineEvent::Kind::CLAIM;
        event.text = claimed;
    } else if (starts_with(line, "Illegal move")) {
        event.kind = EngineEvent::Kind::REFUSAL;
        event.text = line;
    } else if (std::isdigit(static_cast<unsigned char>(w[0][0])) && w.size() >= 4) {
        // Thinking: "depth score time nodes pv", the depth maybe followed by "." or "&".
        event.kind = EngineEvent::Kind::INFO;
        char* end = nullptr;
        const long d = std::strtol(w[0].c_str(), &end, 10);
        // Accepts 12, 12. and 12& but not 12x; such a line still counts as INFO, with depth and
        // score left unchanged.
        if (*end == '\0' || *end == '.' || *end == '&') {
            depth = int(d);
            score = std::atoi(w[1].c_str());
            // Mate in N moves is 100000 + N, mated in N -100000 - N.
            if (std::abs(score) >= XBOARD_MATE) {
                // Converts to the same scale as UCI: 100003 gives 5 plies and 99995, -100002 gives
                // -99996. The max treats a bare 100000 as mate in one.
                const int plies = 2 * std::max(1, std::abs(score) - XBOARD_MATE) - 1;
                score = score > 0 ? MATE_SCORE - plies : -MATE_SCORE + plies + 1;
            }
            has_score = true;
        }
    }
    return event;
}
