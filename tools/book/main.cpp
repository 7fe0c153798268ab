// tarnwel-book: builds the engine's opening book from PGN files and opening-line files.
//
//   tarnwel-book [--output FILE] [--max-ply N] [--min-games N] INPUT...
//
// Skipped games and progress go to standard error, the summary to standard output. The exit
// status is 0 when the book was written, 1 when an input could not be read or the book not
// written, 2 for a usage error.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book_builder.h"

namespace {

// Turns the command line into BookOptions, an output path and a list of inputs, then runs one
// build from start to finish. Options are checked as they are met and may stand before, between or
// after the inputs. One BookBuilder takes all inputs in the order given, so their games add up in
// a single book. The summary is printed only after builder_write has succeeded, because that call
// fills in the position counts and the file size.
void print_usage(FILE* out) {
    std::fprintf(out,
                 "Usage: tarnwel-book [options] INPUT...\n"
                 "Builds the opening book from PGN files and opening-line files\n"
                 "(lines such as: B20 \"Sicilian\" 1.e4 c5 *).\n"
                 "\n"
                 "  -o, --output FILE     book file to write (default book.dat)\n"
                 "  -p, --max-ply N       count positions up to N plies into a game (default %d)\n"
                 "  -m, --min-games N     keep positions seen in at least N games or lines\n"
                 "                        (default %d)\n"
                 "  -h, --help            this text\n"
                 "\n"
                 "PGN games count wins, losses and draws for the side that moved into each\n"
                 "position, and their number as its weight; games without a result are not\n"
                 "counted. Opening lines count as draws, weighted by the number of lines\n"
                 "through each position.\n",
                 DEFAULT_MAX_PLY, DEFAULT_MIN_GAMES);
}

// A whole non-negative number that fits an int, or -1.
int parse_count(const char* text) {
    // An empty string has to be caught here: strtol would return 0 with end at the terminator, and
    // the checks below would accept it.
    if (!text || !*text) return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be consumed, so "12x" and "abc" give -1. The upper bound keeps the value
    // within an int before the cast, also where long is wider.
    if (*end != '\0' || errno != 0 || value < 0 || value > 1000000000L) return -1;
    return int(value);
}

}  // namespace

int main(int argc, char** argv) {
    BookOptions options;
    std::string output = "book.dat";
    std::vector<const char*> inputs;

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // Fetches the argument after an option and advances i, so the loop does not see it again
        // as an option or input. The next argument is taken as it stands, even if it begins with a
        // dash. A missing one ends the program with status 2.
        auto value = [&](const char* name) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tarnwel-book: %s needs a value\n", name);
                std::exit(2);
            }
            return argv[++i];
        };
        if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help")) {
            print_usage(stdout);
            return 0;
        } else if (!std::strcmp(arg, "-o") || !std::strcmp(arg, "--output")) {
            output = value(arg);
        } else if (!std::strcmp(arg, "-p") || !std::strcmp(arg, "--max-ply")) {
            options.max_ply = parse_count(value(arg));
            // parse_count reports bad text as -1, which this range check rejects along with 0, so
            // both cases share one message.
            if (options.max_ply < 1 || options.max_ply > MAX_GAME_PLY) {
                std::fprintf(stderr, "tarnwel-book: --max-ply takes 1 to %d\n", MAX_GAME_PLY);
                return 2;
            }
        } else if (!std::strcmp(arg, "-m") || !std::strcmp(arg, "--min-games")) {
            options.min_games = parse_count(value(arg));
            if (options.min_games < 1) {
                std::fprintf(stderr, "tarnwel-book: --min-games takes a number from 1 on\n");
                return 2;
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "tarnwel-book: unknown option %s\n", arg);
            print_usage(stderr);
            return 2;
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        print_usage(stderr);
        return 2;
    }

    const auto start = std::chrono::steady_clock::now();
    BookBuilder builder;
    builder_init(builder, options, stderr);
    for (const char* input : inputs) {
        // An input that cannot be opened ends the run before anything is written, so an earlier
        // book stays in place. Malformed games do not stop the build; they only show up in the
        // messages and the summary.
        if (!builder_add_file(builder, input)) return 1;
    }
    if (!builder_write(builder, output.c_str())) return 1;
    // Covers reading, merging and writing, since the clock was started before builder_init.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const BuildSummary& s = builder.summary;
    std::printf("%lld games read: %lld counted (%lld of them opening lines), %lld skipped as "
                "malformed, %lld without a result\n",
                (long long)s.games, (long long)s.counted, (long long)s.lines,
                (long long)s.malformed, (long long)s.unfinished);
    std::printf("%s: %llu positions (%llu with Black to move, %llu with White to move), "
                "%lld bytes\n",
                output.c_str(), (unsigned long long)(s.positions[0] + s.positions[1]),
                (unsigned long long)s.positions[0], (unsigned long long)s.positions[1],
                (long long)s.bytes);
    // The guard avoids dividing by zero when the clock shows no elapsed time.
    std::printf("%.2f s, %.0f games per second\n", seconds,
                seconds > 0 ? double(s.games) / seconds : 0.0);
    return 0;
}
