// tarnwel-tune: extracts quiet positions from games and fits the evaluation's weights to
// their results (see README.md).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tune.h"
#include "weights_table.h"

namespace {

// Goes to stderr with exit status 2 whenever the command line cannot be used. An option added to
// the chain in main needs its line here too, since nothing ties the two together.
const char* const usage =
    "usage: tarnwel-tune extract --pgn FILE --out FILE [--skip PLIES] [--per-game N]\n"
    "                            [--games N] [--seed S] [--threads N]\n"
    "       tarnwel-tune error --data FILE [--limit N] [--k K] [--threads N]\n"
    "       tarnwel-tune fit --data FILE [--limit N] [--k K] [--rounds N] [--epochs N]\n"
    "                        [--rate R] [--step S] [--fields A,B] [--freeze A,B]\n"
    "                        [--min-count N] [--anchor FIELD ENTRY VALUE | --no-anchor]\n"
    "                        [--balanced]\n"
    "                        [--threads N] [--write FILE]\n"
    "       tarnwel-tune write FILE      (the built-in weights as source)\n"
    "       tarnwel-tune fields          (the fields that can be fitted)\n";

// Empty pieces are dropped, so "tempo,,pin," gives tempo and pin. Spaces are kept: "tempo, pin"
// gives " pin", which matches no field name.
std::vector<std::string> split_names(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string word;
    while (std::getline(in, word, ',')) {
        if (!word.empty()) out.push_back(word);
    }
    return out;
}

// Replaces the file at path with the current global weights. The stream is tested only after
// close() because a failed open, write or final flush each leave it in a failed state, so one
// check covers them all.
bool write_source(const std::string& path) {
    std::ofstream out(path);
    out << weights_source(weights);
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: could not be written\n", path.c_str());
        return false;
    }
    return true;
}

// Prints the weights that the fit changed, old -> new.
void print_changes(const EvalWeights& before) {
    // weight_at takes a non-const reference, so the const snapshot is copied before it can be
    // read.
    EvalWeights old = before;
    for (int j = 0; j < int(weight_entries().size()); ++j) {
        const int a = weight_at(old, j), b = weight_at(weights, j);
        if (a != b) std::printf("  %s: %d -> %d\n", weight_name(j).c_str(), a, b);
    }
}

}  // namespace

// Parses the options of all commands in one pass, checks the weight names, then runs the one
// command. Exit status 2 means a command line that cannot be used, 1 means work that failed, 0
// success. Results go to stdout, while messages go to stderr.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    const std::string command = argv[1];
    ExtractOptions extract;
    FitOptions fit_options;
    std::string data, write;
    int64_t limit = 0;
    bool balanced = false;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        const bool has_value = i + 1 < argc;
        // Steps i past the option to its value, so it may run only after has_value has been
        // tested; the && in each branch keeps that order.
        auto value = [&]() -> std::string { return argv[++i]; };
        if (a == "--pgn" && has_value) extract.pgn = value();
        else if (a == "--out" && has_value) extract.output = value();
        else if (a == "--skip" && has_value) extract.skip_plies = std::atoi(value().c_str());
        else if (a == "--per-game" && has_value) extract.per_game = std::atoi(value().c_str());
        else if (a == "--games" && has_value) extract.max_games = std::atoll(value().c_str());
        else if (a == "--seed" && has_value) extract.seed = std::strtoull(value().c_str(), nullptr, 10);
        else if (a == "--threads" && has_value) extract.threads = fit_options.threads = std::atoi(value().c_str());
        else if (a == "--data" && has_value) data = value();
        else if (a == "--limit" && has_value) limit = std::atoll(value().c_str());
        else if (a == "--k" && has_value) fit_options.k = std::atof(value().c_str());
        else if (a == "--rounds" && has_value) fit_options.rounds = std::atoi(value().c_str());
        else if (a == "--epochs" && has_value) fit_options.epochs = std::atoi(value().c_str());
        else if (a == "--rate" && has_value) fit_options.rate = std::atof(value().c_str());
        else if (a == "--step" && has_value) fit_options.step = std::atoi(value().c_str());
        else if (a == "--fields" && has_value) fit_options.fields = split_names(value());
        else if (a == "--freeze" && has_value) fit_options.frozen = split_names(value());
        else if (a == "--write" && has_value) write = value();
        else if (a == "--min-count" && has_value) fit_options.min_count = std::atoi(value().c_str());
        else if (a == "--no-anchor") fit_options.anchor.clear();
        else if (a == "--balanced") balanced = true;
        else if (a == "--anchor" && i + 3 < argc) {
            // Three separate statements fix the order in which the arguments are consumed:
            // "--anchor material 5 100" sets the field, then the entry, then the value. The i + 3
            // test above guarantees that all three exist.
            fit_options.anchor = value();
            fit_options.anchor_entry = std::atoi(value().c_str());
            fit_options.anchor_value = std::atoi(value().c_str());
        }
        else if (command == "write" && write.empty()) write = a;
        else {
            // With a command such as fit, a known option that comes last without its value also
            // ends here, because its has_value test fails.
            std::fprintf(stderr, "tarnwel-tune: unknown argument %s\n%s", a.c_str(), usage);
            return 2;
        }
    }
    // The default anchor passes through this check as well; --no-anchor empties the name and so
    // skips it. Testing names before any data is read makes a typing error fail at once.
    if (!fit_options.anchor.empty() && weight_index(fit_options.anchor, fit_options.anchor_entry) < 0) {
        std::fprintf(stderr, "tarnwel-tune: no weight %s[%d] to anchor\n", fit_options.anchor.c_str(),
                     fit_options.anchor_entry);
        return 2;
    }
    for (const std::string& name : fit_options.fields) {
        // Looks up entry 0, which every field has, so a negative index can only mean an unknown
        // name.
        if (weight_index(name) < 0) {
            std::fprintf(stderr, "tarnwel-tune: no field %s (tarnwel-tune fields lists them)\n", name.c_str());
            return 2;
        }
    }

    if (command == "extract") {
        if (extract.pgn.empty() || extract.output.empty()) {
            std::fputs(usage, stderr);
            return 2;
        }
        ExtractSummary sum;
        if (!extract_positions(extract, sum, stderr)) return 1;
        // int64_t is a different type from one platform to another, so the counts are cast to
        // match %lld.
        std::printf("games %lld, used %lld; positions drawn %lld, in check %lld, decided %lld, "
                    "written %lld\n",
                    (long long)sum.games, (long long)sum.used_games, (long long)sum.sampled,
                    (long long)sum.in_check, (long long)sum.decided, (long long)sum.written);
        return 0;
    }
    if (command == "fields") {
        for (const WeightField& f : weight_fields()) std::printf("%s %d\n", f.name, f.count);
        return 0;
    }
    if (command == "write") {
        if (write.empty()) {
            std::fputs(usage, stderr);
            return 2;
        }
        // No fit has run in this process, so the global record still holds the values it was built
        // with.
        return write_source(write) ? 0 : 1;
    }
    // Unknown commands are turned away before the costly load; from here on the command is either
    // error or fit.
    if (command != "error" && command != "fit") {
        std::fputs(usage, stderr);
        return 2;
    }
    std::vector<TunePosition> positions;
    // The || keeps load_positions from being called without a path. A missing --data is a usage
    // error (2), a failed load is a failure of the work (1).
    if (data.empty() || !load_positions(data, positions, limit, stderr)) {
        if (data.empty()) std::fputs(usage, stderr);
        return data.empty() ? 2 : 1;
    }
    // Filtering comes before K is fitted or any error is measured, so the count and all figures
    // printed below refer to the reduced set.
    if (balanced) positions = balanced_positions(positions);
    std::printf("%zu positions%s\n", positions.size(), balanced ? " with equal piece material" : "");
    if (command == "error") {
        // A K of zero or less counts as not given. That includes text atof cannot read, for which
        // it returns 0.
        const double k = fit_options.k > 0 ? fit_options.k : fit_k(positions, fit_options.threads, stderr);
        std::printf("K %.4f error %.7f\n", k, mean_error(positions, k, fit_options.threads));
        return 0;
    }
    // fit changes the global record in place, so the old values must be saved first for
    // print_changes.
    const EvalWeights before = weights;
    // Each kept round is written at once: a long fit stopped early still leaves its best.
    if (!write.empty()) fit_options.after_round = [&](int) { write_source(write); };
    const FitReport r = fit(positions, fit_options, stderr);
    std::printf("K %.4f error %.7f -> %.7f, %d weights changed\n", r.k, r.start_error, r.end_error, r.changed);
    print_changes(before);
    // The result of the writes after each round is ignored, so this last one decides the exit
    // status. It also produces the file when no round was kept.
    if (!write.empty() && !write_source(write)) return 1;
    return 0;
}
