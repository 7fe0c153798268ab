// The fit: the real evaluation's error and K, the linear model of each round (difference
// quotients of the evaluation in each weight, measured in child processes because each one
// moves the process-wide weights), and Adam on that model.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <thread>

#include "eval/eval_internal.h"
#include "search/search.h"
#include "tune.h"
#include "weights_table.h"

namespace {

constexpr double LN10 = 2.302585092994046;
// Fields of the record that the position layer's psq_table is built from.
constexpr int PSQ_FIELDS = 6;   // material and the five placement tables

// Expected score of White for a White-view evaluation.
inline double expected(double eval, double k) { return 1.0 / (1.0 + std::pow(10.0, -k * eval / 400.0)); }

// Runs body(first, last, thread) over [0, n) split into `threads` contiguous slices.
template <typename Body>
void parallel(int64_t n, int threads, Body body) {
    threads = std::max(1, threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        const int64_t first = n * t / threads, last = n * (t + 1) / threads;
        pool.emplace_back([=, &body] { body(first, last, t); });
    }
    for (std::thread& t : pool) t.join();
}

// White-view evaluations of all positions with the current weights; NaN where unusable.
std::vector<double> evaluate_all(const std::vector<TunePosition>& positions, int threads) {
    std::vector<double> out(positions.size());
    parallel(int64_t(positions.size()), threads, [&](int64_t first, int64_t last, int t) {
        SearchState& s = search_states[t];
        for (int64_t i = first; i < last; ++i) {
            int score;
            out[i] = set_fen(s, positions[i].fen.c_str()) && tune_eval(s, score) ? score : NAN;
        }
    });
    return out;
}

double error_of(const std::vector<TunePosition>& positions, const std::vector<double>& evals, double k) {
    double sum = 0;
    int64_t n = 0;
    for (size_t i = 0; i < positions.size(); ++i) {
        if (std::isnan(evals[i])) continue;
        const double d = positions[i].result - expected(evals[i], k);
        sum += d * d;
        ++n;
    }
    return n ? sum / double(n) : 0;
}

// Golden-section search for the K of least error over fixed evaluations.
double best_k(const std::vector<TunePosition>& positions, const std::vector<double>& evals) {
    double a = 0.05, b = 4.0;
    const double g = (std::sqrt(5.0) - 1) / 2;
    double c = b - g * (b - a), d = a + g * (b - a);
    double fc = error_of(positions, evals, c), fd = error_of(positions, evals, d);
    for (int i = 0; i < 60; ++i) {
        if (fc < fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - g * (b - a);
            fc = error_of(positions, evals, c);
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + g * (b - a);
            fd = error_of(positions, evals, d);
        }
    }
    return (a + b) / 2;
}

// psq_sum of s again from psq_table (after the table was rebuilt).
void refresh_psq_sum(SearchState& s) {
    s.psq_sum[WHITE] = s.psq_sum[BLACK] = 0;
    for (int code = WK; code <= BP; ++code) {
        for (const PieceNode* n = s.piece_list[code]; n; n = n->next) {
            s.psq_sum[code_color[code]] += psq_table[code][n->square];
        }
    }
}

// The linear model of one round: for each usable position its evaluation and the difference
// quotient of the evaluation in each weight that moves it.
struct LinearModel {
    std::vector<double> base;
    std::vector<float> result;
    std::vector<int64_t> start;   // position i's terms are start[i] .. start[i+1]
    std::vector<uint16_t> index;
    std::vector<float> slope;
};

// Sets weight j; material and placement reach the evaluation through psq_table and psq_sum.
void set_weight(SearchState& s, int j, int value) {
    weight_at(weights, j) = value;
    if (weight_entries()[j].field < PSQ_FIELDS) {
        init_psq_table();
        refresh_psq_sum(s);
    }
}

// Primes from 7 on: distinct multipliers whose ratios no scale or damping factor of the
// evaluation (made of 2, 3 and 5) can match, so that moves of different entries cannot cancel.
constexpr int primes[64] = {7,   11,  13,  17,  19,  23,  29,  31,  37,  41,  43,  47,  53,
                            59,  61,  67,  71,  73,  79,  83,  89,  97,  101, 103, 107, 109,
                            113, 127, 131, 137, 139, 149, 151, 157, 163, 167, 173, 179, 181,
                            191, 193, 197, 199, 211, 223, 227, 229, 233, 239, 241, 251, 257,
                            263, 269, 271, 277, 281, 283, 293, 307, 311, 313, 317, 331};

// Whether any of the entries relevant[first .. end) of one field can move the evaluation. A
// table read at one or two indices (attack index, counts, distances) is tried whole, each entry
// moved by a different multiple of the step: unchanged means none of them matters here, which
// spares measuring them one by one. Other fields are always measured.
bool field_moves(SearchState& s, const std::vector<int>& relevant, size_t first, size_t end,
                 const std::vector<bool>& tuned, int step, int base) {
    const int field = weight_entries()[relevant[first]].field;
    const WeightField& f = weight_fields()[field];
    if (field < PSQ_FIELDS || f.reach != Reach::ALL || end - first < 4) return true;
    std::vector<int> kept;
    for (size_t r = first; r < end; ++r) {
        int& w = weight_at(weights, relevant[r]);
        kept.push_back(w);
        if (tuned[relevant[r]]) w += step * primes[(r - first) % 64];
    }
    int moved = base;
    tune_eval(s, moved);
    for (size_t r = first; r < end; ++r) weight_at(weights, relevant[r]) = kept[r - first];
    return moved != base;
}

// Measures positions [first, last) into a file: per position the evaluation (NaN when
// unusable), the number of terms, then (index, slope) pairs.
bool measure_slice(const std::vector<TunePosition>& positions, int64_t first, int64_t last,
                   const std::vector<bool>& tuned, int step, const char* path) {
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    SearchState& s = search_states[0];
    std::vector<int> relevant;
    std::vector<std::pair<uint16_t, float>> terms;
    const std::vector<WeightRef>& entries = weight_entries();
    bool ok = true;
    for (int64_t i = first; i < last && ok; ++i) {
        int base = 0;
        float value = NAN;
        terms.clear();
        if (set_fen(s, positions[i].fen.c_str()) && tune_eval(s, base)) {
            value = float(base);
            relevant_weights(s, relevant);
            for (size_t r = 0; r < relevant.size();) {
                // The run of relevant entries of one field.
                const int field = entries[relevant[r]].field;
                size_t end = r;
                while (end < relevant.size() && entries[relevant[end]].field == field) ++end;
                if (!field_moves(s, relevant, r, end, tuned, step, base)) {
                    r = end;
                    continue;
                }
                for (; r < end; ++r) {
                    const int j = relevant[r];
                    if (!tuned[j]) continue;
                    int up = 0, down = 0;
                    const int kept = weight_at(weights, j);
                    set_weight(s, j, kept + step);
                    tune_eval(s, up);
                    set_weight(s, j, kept - step);
                    tune_eval(s, down);
                    set_weight(s, j, kept);
                    if (up != down) terms.push_back({uint16_t(j), float(up - down) / float(2 * step)});
                }
            }
        }
        const uint32_t count = uint32_t(terms.size());
        ok = std::fwrite(&value, sizeof value, 1, out) == 1 && std::fwrite(&count, sizeof count, 1, out) == 1;
        for (const auto& t : terms) {
            ok = ok && std::fwrite(&t.first, sizeof t.first, 1, out) == 1 &&
                 std::fwrite(&t.second, sizeof t.second, 1, out) == 1;
        }
    }
    return std::fclose(out) == 0 && ok;
}

// Builds the model in `threads` child processes, each measuring a slice into a temporary file.
bool build_model(const std::vector<TunePosition>& positions, const std::vector<bool>& tuned, int step,
                 int threads, LinearModel& model, FILE* messages) {
    threads = std::max(1, threads);
    const int64_t n = int64_t(positions.size());
    std::vector<std::string> paths;
    std::vector<pid_t> children;
    for (int t = 0; t < threads; ++t) {
        char path[] = "/tmp/tarnwel-tune-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) return false;
        close(fd);
        paths.push_back(path);
    }
    std::fflush(nullptr);
    for (int t = 0; t < threads; ++t) {
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            const bool ok = measure_slice(positions, n * t / threads, n * (t + 1) / threads, tuned, step,
                                          paths[t].c_str());
            _exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    bool ok = true;
    for (pid_t pid : children) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    model = LinearModel{};
    model.start.push_back(0);
    for (int t = 0; t < threads && ok; ++t) {
        FILE* in = std::fopen(paths[t].c_str(), "rb");
        if (!in) {
            ok = false;
            break;
        }
        for (int64_t i = n * t / threads; i < n * (t + 1) / threads && ok; ++i) {
            float value;
            uint32_t count;
            ok = std::fread(&value, sizeof value, 1, in) == 1 && std::fread(&count, sizeof count, 1, in) == 1;
            std::vector<std::pair<uint16_t, float>> terms(ok ? count : 0);
            for (auto& term : terms) {
                ok = ok && std::fread(&term.first, sizeof term.first, 1, in) == 1 &&
                     std::fread(&term.second, sizeof term.second, 1, in) == 1;
            }
            if (!ok || std::isnan(value)) continue;
            model.base.push_back(value);
            model.result.push_back(positions[i].result);
            for (const auto& term : terms) {
                model.index.push_back(term.first);
                model.slope.push_back(term.second);
            }
            model.start.push_back(int64_t(model.index.size()));
        }
        std::fclose(in);
    }
    for (const std::string& p : paths) std::remove(p.c_str());
    if (!ok && messages) std::fprintf(messages, "measuring the evaluation's slopes failed\n");
    return ok;
}

// Adam on the linear model: w holds the weights as real numbers (start: the current ones);
// only those marked in `fitted` move.
void descend(const LinearModel& model, double k, const FitOptions& o, const std::vector<bool>& fitted,
             std::vector<double>& w, FILE* messages) {
    const int params = int(w.size());
    const std::vector<double> w0 = w;
    const int64_t n = int64_t(model.base.size());
    std::vector<double> m(params, 0), v(params, 0);
    const double beta1 = 0.9, beta2 = 0.999, epsilon = 1e-8;
    const int threads = std::max(1, o.threads);
    std::vector<std::vector<double>> gradients(threads, std::vector<double>(params));
    std::vector<double> errors(threads);
    for (int epoch = 1; epoch <= o.epochs; ++epoch) {
        parallel(n, threads, [&](int64_t first, int64_t last, int t) {
            std::vector<double>& g = gradients[t];
            std::fill(g.begin(), g.end(), 0.0);
            double error = 0;
            for (int64_t i = first; i < last; ++i) {
                double eval = model.base[i];
                for (int64_t j = model.start[i]; j < model.start[i + 1]; ++j) {
                    eval += model.slope[j] * (w[model.index[j]] - w0[model.index[j]]);
                }
                const double p = expected(eval, k);
                const double d = model.result[i] - p;
                error += d * d;
                // d(error)/d(eval) = -2 d p (1 - p) K ln10 / 400
                const double factor = -2.0 * d * p * (1 - p) * k * LN10 / 400.0;
                for (int64_t j = model.start[i]; j < model.start[i + 1]; ++j) {
                    g[model.index[j]] += factor * model.slope[j];
                }
            }
            errors[t] = error;
        });
        double error = 0;
        for (int t = 0; t < threads; ++t) error += errors[t];
        const double c1 = 1 - std::pow(beta1, epoch), c2 = 1 - std::pow(beta2, epoch);
        for (int j = 0; j < params; ++j) {
            double g = 0;
            for (int t = 0; t < threads; ++t) g += gradients[t][j];
            g /= double(n);
            if (!fitted[j] || (g == 0 && m[j] == 0)) continue;
            m[j] = beta1 * m[j] + (1 - beta1) * g;
            v[j] = beta2 * v[j] + (1 - beta2) * g * g;
            w[j] -= o.rate * (m[j] / c1) / (std::sqrt(v[j] / c2) + epsilon);
        }
        if (messages && (epoch % 100 == 0 || epoch == o.epochs)) {
            std::fprintf(messages, "  epoch %d: linear model error %.7f\n", epoch, error / double(n));
            std::fflush(messages);
        }
    }
}

bool in_list(const std::vector<std::string>& list, const char* name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool tune_eval(SearchState& s, int& score) {
    EvalBreakdown b;
    evaluate_breakdown(s, b, false);
    if (b.recognised) return false;
    score = b.score + (s.side == WHITE ? b.tempo : -b.tempo);
    return true;
}

void tune_init() {
    static bool done = false;
    if (done) return;
    done = true;
    init_delta_table();
    init_psq_table();
    hash_set_defaults();
    // Every scale at 100 %, as the default personality plays; the margins only steer the
    // quiescence search's lazy shortcut.
    const Personality full{300, 100, 100, 100, 100, 100, 100, 100, 150};
    for (Personality& p : personalities) p = full;
}

bool load_positions(const std::string& path, std::vector<TunePosition>& out, int64_t limit, FILE* messages) {
    std::ifstream in(path);
    if (!in) {
        if (messages) std::fprintf(messages, "%s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    out.clear();
    std::string line;
    int64_t number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const size_t cut = line.find(';');
        char* end = nullptr;
        const float result = cut == std::string::npos ? -1 : std::strtof(line.c_str() + cut + 1, &end);
        if (cut == std::string::npos || end == line.c_str() + cut + 1 || !(result >= 0 && result <= 1)) {
            if (messages) std::fprintf(messages, "%s:%lld: not \"FEN;result\"\n", path.c_str(), (long long)number);
            return false;
        }
        out.push_back({line.substr(0, cut), result});
        if (limit > 0 && int64_t(out.size()) >= limit) break;
    }
    return true;
}

bool save_positions(const std::string& path, const std::vector<TunePosition>& positions, FILE* messages) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (!out) {
        if (messages) std::fprintf(messages, "%s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    for (const TunePosition& p : positions) {
        ok = ok && std::fprintf(out, "%s;%g\n", p.fen.c_str(), double(p.result)) > 0;
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok && messages) std::fprintf(messages, "%s: could not be written\n", path.c_str());
    return ok;
}

std::vector<TunePosition> balanced_positions(const std::vector<TunePosition>& positions) {
    tune_init();
    std::vector<TunePosition> out;
    auto s = std::make_unique<SearchState>();
    for (const TunePosition& p : positions) {
        if (set_fen(*s, p.fen.c_str()) && s->piece_material[WHITE] == s->piece_material[BLACK]) out.push_back(p);
    }
    return out;
}

double mean_error(const std::vector<TunePosition>& positions, double k, int threads) {
    tune_init();
    return error_of(positions, evaluate_all(positions, threads), k);
}

double fit_k(const std::vector<TunePosition>& positions, int threads, FILE* messages) {
    tune_init();
    const std::vector<double> evals = evaluate_all(positions, threads);
    const double k = best_k(positions, evals);
    if (messages) std::fprintf(messages, "K %.4f, error %.7f\n", k, error_of(positions, evals, k));
    return k;
}

FitReport fit(const std::vector<TunePosition>& positions, const FitOptions& o, FILE* messages) {
    tune_init();
    FitReport report;
    const int params = int(weight_entries().size());
    std::vector<bool> tuned(params);
    for (int j = 0; j < params; ++j) {
        const char* name = weight_fields()[weight_entries()[j].field].name;
        tuned[j] = (o.fields.empty() || in_list(o.fields, name)) && !in_list(o.frozen, name);
    }
    std::vector<int> before(params);
    for (int j = 0; j < params; ++j) before[j] = weight_at(weights, j);

    report.k = o.k > 0 ? o.k : fit_k(positions, o.threads, messages);
    report.start_error = mean_error(positions, report.k, o.threads);
    report.end_error = report.start_error;
    for (int round = 1; round <= o.rounds; ++round) {
        LinearModel model;
        if (!build_model(positions, tuned, o.step, o.threads, model, messages)) break;
        if (messages) {
            std::fprintf(messages, "round %d: %zu positions, %.1f slopes each\n", round, model.base.size(),
                         double(model.index.size()) / double(std::max<size_t>(1, model.base.size())));
            std::fflush(messages);
        }
        // Weights seen in too few positions keep their values: the fit would learn noise.
        std::vector<int64_t> seen(params, 0);
        for (uint16_t j : model.index) ++seen[j];
        std::vector<bool> fitted(params);
        int skipped = 0;
        for (int j = 0; j < params; ++j) {
            fitted[j] = tuned[j] && seen[j] >= o.min_count;
            skipped += tuned[j] && seen[j] > 0 && !fitted[j];
        }
        if (messages && skipped) {
            std::fprintf(messages, "round %d: %d weights seen in fewer than %d positions kept\n", round,
                         skipped, o.min_count);
        }
        std::vector<double> w(params);
        for (int j = 0; j < params; ++j) w[j] = weight_at(weights, j);
        descend(model, report.k, o, fitted, w, messages);

        // The whole fit scaled so that the anchor keeps its value (K scaled the other way
        // predicts the same): the search's margins and the scores shown stay in centipawns.
        const int anchor = o.anchor.empty() ? -1 : weight_index(o.anchor, o.anchor_entry);
        if (anchor >= 0 && fitted[anchor] && w[anchor] > 0) {
            const double lambda = o.anchor_value / w[anchor];
            for (int j = 0; j < params; ++j) {
                if (fitted[j]) w[j] *= lambda;
            }
            report.k /= lambda;
            if (messages) std::fprintf(messages, "round %d: scaled by %.4f, K %.4f\n", round, lambda, report.k);
        }

        // Rounded into the record; a round that makes the real error worse is undone.
        std::vector<int> previous(params);
        for (int j = 0; j < params; ++j) {
            previous[j] = weight_at(weights, j);
            if (tuned[j]) weight_at(weights, j) = int(std::lround(w[j]));
        }
        init_psq_table();
        const double error = mean_error(positions, report.k, o.threads);
        if (messages) {
            std::fprintf(messages, "round %d: error %.7f (was %.7f)\n", round, error, report.end_error);
            std::fflush(messages);
        }
        if (error >= report.end_error) {
            for (int j = 0; j < params; ++j) weight_at(weights, j) = previous[j];
            init_psq_table();
            break;
        }
        report.end_error = error;
        if (o.after_round) o.after_round(round);
    }
    for (int j = 0; j < params; ++j) report.changed += weight_at(weights, j) != before[j];
    return report;
}
