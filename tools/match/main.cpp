// tarnwel-match: plays engines against each other and reports their strength.
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "eval/eval.h"
#include "openings.h"
#include "rescore.h"
#include "rules.h"
#include "tournament.h"

namespace {

std::atomic<bool> interrupted{false};

// A signal can arrive in the middle of any code, even a memory allocation, so the handler does
// nothing but store the flag. main passes the flag's address to run_match and tests it again
// afterwards to word the ending.
void on_signal(int) { interrupted = true; }

const char* USAGE = R"(Usage: tarnwel-match --engine ENGINE [key=value ...] --engine ENGINE ... [options]

Engines (ENGINE is a known engine or a new name; key=value words follow it):
  cmd="PROGRAM ARGS"  program and arguments     arg=WORD      one more argument
  dir=DIR             working directory         sandbox=DIR   fresh folder linking DIR's files
  proto=xboard|uci    protocol (default xboard) name=NAME     name in results and PGN
  option.NAME=VALUE   UCI setoption / xboard option           init=LINE  sent after the handshake
  ponder=on           xboard: let the engine think on the opponent's time
  --list-engines      the known engines and how they are started

Schedule:
  --games N           games per pairing, in pairs with colours swapped (default 2)
  --round-robin       every engine against every other (default: the first against the rest)
  --openings FILE     EPD/FEN file, or PGN (".pgn") whose first --plies N plies are played
  --plies N           plies taken from each PGN game (default 16)
  --offset K          start with the K-th opening (from 0)
  --shuffle [--seed S]  openings in a random order drawn from seed S
  --concurrency N     games at once (default 1)

Clocks (default --tc 10+0.1):
  --tc BASE[+INC] | --tc MOVES/BASE[+INC]   seconds, or minutes:seconds
  --st SECONDS        fixed time per move    --nodes N   (UCI)    --depth N
  --margin MS         lateness forgiven before a time forfeit (default 100)
  --hang MS           further silence before an engine counts as hung (default 2000)

Adjudication:
  --resign moves=N score=CP            both engines agree for N moves each (settings as one
                                       quoted argument or as separate words)
  --draw movenumber=M moves=N score=CP both engines within CP for N moves each, once M
                                       moves are played
  --maxmoves N                         draw after N moves
  --egbb DIR                           bitbases (DIR/egbbdll.so) decide at four men or fewer

Output and testing:
  --pgn FILE          append every game (moves with score/depth and time)
  --log FILE          append every line sent to and received from the engines
  --event TEXT        PGN event name
  --sprt "elo0=0 elo1=10 alpha=0.05 beta=0.05 [model=logistic|normalized]"
                      stop when the log-likelihood ratio crosses a bound (two engines)
  --quiet             no line per game, only the running score
  --rescore FILE ...  no games: the PGN files of earlier runs of one two-engine test (stopped
                      and started again) scored together, with --sprt over all their pairs
)";

// The whole text has to be one decimal number no smaller than min: "12" gives 12, while "12x"
// leaves end on the x and fails. For an empty text strtol also leaves end on the terminator, so
// that case is refused separately. On failure out keeps its old value.
bool parse_int(const std::string& text, int& out, int min) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < min) return false;
    out = int(v);
    return true;
}

// "key=value key=value" words of --resign and --draw.
bool parse_pairs(const std::string& text, std::vector<std::pair<std::string, int>>& out) {
    // Splitting on whitespace makes one quoted argument and the words joined by settings_words
    // read alike. A text of blanks alone succeeds and adds no pairs.
    std::stringstream ss(text);
    for (std::string w; ss >> w;) {
        // The first = divides the word, so "moves=3" becomes the pair moves and 3, while
        // "moves=3=4" fails because "3=4" is not a number. Negative values are refused through the
        // minimum of 0. Key names are not judged here; main compares them with the option they
        // follow.
        const size_t eq = w.find('=');
        int value = 0;
        if (eq == std::string::npos || !parse_int(w.substr(eq + 1), value, 0)) return false;
        out.emplace_back(w.substr(0, eq), value);
    }
    return true;
}

}  // namespace

// Reads every option into MatchSettings first and checks combinations only after the loop, so the
// order of options on the command line does not matter to those checks. Rescoring then returns
// before any engine is required. Otherwise openings and bitbases are loaded, the signal handlers
// are installed and run_match plays the schedule. The exit status is 2 for a failure and 0
// otherwise, including an interrupted match.
int main(int argc, char** argv) {
    MatchSettings settings;
    std::string openings_path, egbb_dir;
    std::vector<std::string> rescore_files;
    int plies = 16;
    std::vector<std::string> args(argv + 1, argv + argc);
    // Returning the exit status lets an error path report and leave main in one statement.
    auto fail = [](const std::string& message) {
        std::cerr << "tarnwel-match: " << message << "\n";
        return 2;
    };
    // The lambdas below capture i by reference and leave it on the last word they consumed, so the
    // loop's own increment lands on the next option. The reference a still names the option after
    // i has moved, because args is never resized.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // When the option is the last argument this fails and i stays put. Otherwise the next word
        // is taken whatever it looks like, even if it starts with "--".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        // Settings of --resign, --draw and --sprt: one quoted argument or several words.
        auto settings_words = [&](std::string& out) {
            // The first word is taken unconditionally; later ones only while they contain = and do
            // not start with "--". From "--resign moves=3 score=400 --quiet" the result is
            // "moves=3 score=400", and --quiet is left for the main loop.
            if (!value(out)) return false;
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0 &&
                   args[i + 1].find('=') != std::string::npos)
                out += " " + args[++i];
            return true;
        };
        auto number = [&](int& out, int min) {
            std::string text;
            return value(text) && parse_int(text, out, min);
        };
        std::string text;
        if (a == "--help" || a == "-h") {
            std::cout << USAGE;
            return 0;
        } else if (a == "--list-engines") {
            std::cout << known_engine_list();
            return 0;
        } else if (a == "--engine") {
            if (!value(text)) return fail("--engine needs a name");
            EngineSetup setup;
            // A name that is not known serves as both the display name and the program to run, so
            // a bare path is enough to describe an engine. The settings that follow are applied on
            // top of either kind of setup.
            if (!known_engine(text, setup)) {
                setup.name = text;
                setup.command = {text};
            }
            // Everything up to the next word starting with "--" belongs to this engine, so a stray
            // word is reported by apply_engine_setting and not as an unknown option.
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
                std::string error;
                if (!apply_engine_setting(setup, args[++i], error)) return fail(error);
            }
            settings.engines.push_back(setup);
        } else if (a == "--games") {
            if (!number(settings.games, 1)) return fail("--games needs a count");
        } else if (a == "--round-robin") {
            settings.schedule = Schedule::ROUND_ROBIN;
        } else if (a == "--gauntlet") {
            settings.schedule = Schedule::GAUNTLET;
        } else if (a == "--openings") {
            if (!value(openings_path)) return fail("--openings needs a file");
        } else if (a == "--plies") {
            if (!number(plies, 0)) return fail("--plies needs a count");
        } else if (a == "--offset") {
            if (!number(settings.offset, 0)) return fail("--offset needs a number");
        } else if (a == "--shuffle") {
            settings.shuffle = true;
        } else if (a == "--seed") {
            // number() writes an int, so the seed passes through a signed local; the minimum of 0
            // keeps the conversion to unsigned from wrapping.
            int seed = 0;
            if (!number(seed, 0)) return fail("--seed needs a number");
            settings.seed = unsigned(seed);
        } else if (a == "--concurrency") {
            if (!number(settings.concurrency, 1)) return fail("--concurrency needs a count");
        } else if (a == "--tc") {
            if (!value(text) || !TimeControl::parse_clock(text, settings.game.tc))
                return fail("bad --tc (examples: 10+0.1, 40/60, 2:00+1)");
        } else if (a == "--st") {
            double seconds = 0;
            // atof gives 0 for text that is not a number, so the test for a positive value also
            // rejects words such as "fast".
            if (!value(text) || (seconds = std::atof(text.c_str())) <= 0) return fail("bad --st");
            settings.game.tc.kind = TimeControl::Kind::MOVE_TIME;
            // The time is kept in whole milliseconds: 0.5 becomes 500. Setting kind here, as
            // --nodes and --depth also do, means that the last of these three options decides how
            // the engines are limited.
            settings.game.tc.move_ms = int64_t(seconds * 1000);
        } else if (a == "--nodes") {
            int nodes = 0;
            if (!number(nodes, 1)) return fail("bad --nodes");
            settings.game.tc.kind = TimeControl::Kind::NODES;
            settings.game.tc.nodes = nodes;
        } else if (a == "--depth") {
            if (!number(settings.game.tc.depth, 1)) return fail("bad --depth");
            settings.game.tc.kind = TimeControl::Kind::DEPTH;
        } else if (a == "--margin") {
            if (!number(settings.game.margin_ms, 0)) return fail("bad --margin");
        } else if (a == "--hang") {
            if (!number(settings.game.hang_ms, 0)) return fail("bad --hang");
        } else if (a == "--resign" || a == "--draw") {
            std::vector<std::pair<std::string, int>> words;
            if (!settings_words(text) || !parse_pairs(text, words)) return fail("bad " + a);
            Adjudication& adj = settings.game.adjudication;
            // A key counts only together with its own option, so "--resign movenumber=40" is
            // refused although --draw accepts that key. Keys that are left out keep their
            // defaults, where a count of 0 moves means the rule is off.
            for (const auto& [key, v] : words) {
                if (a == "--resign" && key == "moves") adj.resign_moves = v;
                else if (a == "--resign" && key == "score") adj.resign_score = v;
                else if (a == "--draw" && key == "movenumber") adj.draw_move_number = v;
                else if (a == "--draw" && key == "moves") adj.draw_moves = v;
                else if (a == "--draw" && key == "score") adj.draw_score = v;
                else return fail("bad " + a + " setting " + key);
            }
        } else if (a == "--maxmoves") {
            if (!number(settings.game.adjudication.max_moves, 1)) return fail("bad --maxmoves");
        } else if (a == "--egbb") {
            if (!value(egbb_dir)) return fail("--egbb needs a folder");
        } else if (a == "--pgn") {
            if (!value(settings.pgn_path)) return fail("--pgn needs a file");
        } else if (a == "--log") {
            if (!value(settings.log_path)) return fail("--log needs a file");
        } else if (a == "--event") {
            if (!value(settings.event)) return fail("--event needs a text");
        } else if (a == "--sprt") {
            std::string error;
            // The error text is still empty if the words themselves were lacking, so the general
            // message stands in for it; otherwise the parser's own explanation is shown.
            if (!settings_words(text) || !settings.sprt.parse(text, error))
                return fail(error.empty() ? "bad --sprt" : error);
        } else if (a == "--quiet") {
            settings.show_games = false;
        } else if (a == "--rescore") {
            while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) rescore_files.push_back(args[++i]);
            // The list must not be empty, because a non-empty list is what selects rescoring after
            // the loop.
            if (rescore_files.empty()) return fail("--rescore needs PGN files");
        } else {
            return fail("unknown option " + a + " (see --help)");
        }
    }
    // Rescoring waits until all options are read, so --sprt takes effect whether it stands before
    // or after --rescore. The files are read whole and handed over together in command-line order.
    if (!rescore_files.empty()) {
        std::vector<std::string> texts;
        for (const std::string& path : rescore_files) {
            std::ifstream in(path, std::ios::binary);
            if (!in) return fail("cannot read " + path);
            std::ostringstream text;
            text << in.rdbuf();
            texts.push_back(text.str());
        }
        RescoreResult result;
        if (!rescore_pgn(texts, result)) return fail(result.error);
        print_rescore(result, settings.sprt, std::cout);
        return 0;
    }
    if (settings.engines.size() < 2) return fail("at least two engines are needed (see --help)");
    // The engine count is known only now, since --sprt may come before the --engine options.
    if (settings.sprt.enabled && settings.engines.size() != 2) return fail("--sprt needs exactly two engines");
    // The st command of the xboard protocol carries whole seconds. A move time of 1500 ms leaves a
    // remainder of 500 and is refused if any engine uses that protocol; 2000 ms passes, and UCI
    // engines accept both.
    if (settings.game.tc.kind == TimeControl::Kind::MOVE_TIME && settings.game.tc.move_ms % 1000) {
        for (const EngineSetup& e : settings.engines) {
            if (e.protocol == Protocol::XBOARD) return fail("xboard engines take whole seconds per move (st)");
        }
    }
    rules_init();
    if (!openings_path.empty()) {
        std::string error;
        if (!load_openings(openings_path, plies, settings.openings, error)) return fail(error);
    }
    if (!egbb_dir.empty()) {
        if (!set_egbb_path(egbb_dir.c_str())) return fail("--egbb path too long");
        load_bitbases();
        // load_bitbases returns nothing to test here, so success is read from the shared flag.
        // Adjudication by bitbases is switched on only after this check; a missing library ends
        // the run before any game is played.
        if (!egbb_loaded.load()) return fail("no bitbase library in " + egbb_dir);
        settings.game.adjudication.bitbases = true;
    }

    // Installed only now, so that an interrupt during the setup above still ends the program in
    // the default way instead of merely setting a flag.
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    std::cout << "Match: " << settings.engines.size() << " engines, " << settings.games
              << " games per pairing, " << settings.game.tc.describe() << ", concurrency "
              << settings.concurrency;
    if (!openings_path.empty()) std::cout << ", " << settings.openings.size() << " openings from " << openings_path;
    // Flushed so that the heading appears before the games start, even when the output goes to a
    // pipe or a file.
    std::cout << "\n" << std::flush;
    MatchReport report;
    const bool ok = run_match(settings, std::cout, report, &interrupted);
    if (!ok) return fail(report.error);
    // An interrupt is not treated as an error: the summary is still printed and the exit status
    // stays 0.
    if (interrupted) std::cout << "\nInterrupted: the summary counts the games finished so far.\n";
    print_summary(settings, report, std::cout);
    return 0;
}
