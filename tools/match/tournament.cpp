/*
 * Plays a match between two or more engines on several threads and reports it. The schedule is
 * laid out in full as a list of jobs before any thread starts; each worker then takes the next
 * job, gets both engines from its own set of processes, plays the game and records it. Recording
 * happens under one lock, which keeps the report, the PGN file and the printed progress
 * consistent. A reached SPRT bound or a match error stops the handing out of jobs, while an abort
 * by the caller also reaches the games under way. The summary is printed separately from the
 * finished report.
 */
#include "tournament.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>
#include <thread>

namespace {

constexpr int PGN_LINE_WIDTH = 79;
constexpr int MATE_SCORE = 100000;
// Ordinary scores have to stay below MATE_SCORE minus this range, or they would be written as
// mates.
constexpr int MATE_RANGE = 1000;   // scores this close to MATE_SCORE are mates

// Games 2k and 2k + 1 form a pair, and the first engine has White in the even one. The PGN round
// is game + 1, so a pair appears there as an odd round and the even round after it.
struct Job {
    int pairing;
    int game;   // within the pairing: pair game / 2, colours swapped in odd games
};

// Scores are hundredths of a pawn, with mates counted down from MATE_SCORE in half-moves. A score
// of 99995 is 5 half-moves away, (5 + 1) / 2 = 3, written "+M3"; -99996 gives (4 + 1) / 2 = 2,
// written "-M2"; 35 becomes "+0.35".
std::string score_comment(const MoveRecord& m) {
    char text[64];
    const double seconds = m.ms / 1000.0;
    if (!m.has_score) {
        std::snprintf(text, sizeof text, "%.3fs", seconds);
    } else if (std::abs(m.score) >= MATE_SCORE - MATE_RANGE) {
        const int moves = (MATE_SCORE - std::abs(m.score) + 1) / 2;
        std::snprintf(text, sizeof text, "%sM%d/%d %.3fs", m.score > 0 ? "+" : "-", moves, m.depth, seconds);
    } else {
        std::snprintf(text, sizeof text, "%+.2f/%d %.3fs", m.score / 100.0, m.depth, seconds);
    }
    return text;
}

std::string today() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    // localtime_r fills the caller's own struct, where localtime would share one buffer between
    // threads.
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y.%m.%d", &tm);
    return text;
}

// A forfeit decides before the result does. Adjudicated games are known only by the word
// "adjudication" in their reason, so the code that words the reasons must keep it.
const char* termination_tag(const GameResult& g) {
    switch (g.forfeit) {
    case Forfeit::NONE: break;
    case Forfeit::TIME: return "time forfeit";
    case Forfeit::ILLEGAL_MOVE:
    case Forfeit::FALSE_CLAIM:
    case Forfeit::REFUSED_MOVE: return "rules infraction";
    default: return "abandoned";
    }
    if (g.result == "*") return "unterminated";
    return g.reason.find("adjudication") != std::string::npos ? "adjudication" : "normal";
}

// The whole state shared by the workers, behind one lock.
class Match {
public:
    // Settings, stream, report and abort flag are held by reference or pointer and must outlive
    // the match; abort may be null.
    Match(const MatchSettings& s, std::ostream& out, MatchReport& report, const std::atomic<bool>* abort)
        : s_(s), out_(out), report_(report), abort_(abort) {}

    // Meant for one call per object, since it appends to the job list and to the report's
    // pairings.
    bool run();

private:
    bool next_job(Job& job);
    void worker();
    Engine* engine_for(std::vector<std::unique_ptr<Engine>>& engines, int index, std::string& error);
    void record(const Job& job, const Opening& opening, GameResult& game);
    std::string progress(const PairingStats& p) const;
    // Asked only before a job is handed out, so a true answer does not by itself cut short a
    // running game.
    bool stopping() const { return stop_ || (abort_ && abort_->load()); }

    const MatchSettings& s_;
    std::ostream& out_;
    MatchReport& report_;
    const std::atomic<bool>* abort_;
    // Guards next_, finished_, half_pairs_, pgn_, out_ and the changing parts of report_ while
    // workers run.
    std::mutex lock_;
    // Filled by run() before the threads start and only read afterwards, as is opening_order_.
    std::vector<Job> jobs_;
    size_t next_ = 0;
    std::atomic<bool> stop_{false};
    // Handed to every game through its settings; run()'s watcher thread sets it when the caller
    // aborts.
    std::atomic<bool> abort_games_{false};
    std::vector<int> opening_order_;
    std::map<std::pair<int, int>, double> half_pairs_;   // first game's points of a pair
    std::ofstream pgn_;
    // Separate from lock_, so engine lines arriving during play do not wait while another worker
    // records a game.
    std::mutex log_lock_;
    std::ofstream log_;
    int64_t log_start_ = clock_ms();
    int finished_ = 0;
    // Numbers the engine processes in the log; atomic because engine_for runs without lock_.
    std::atomic<int> processes_started_{0};
};

bool Match::next_job(Job& job) {
    std::lock_guard<std::mutex> hold(lock_);
    // Jobs leave in list order, so with several workers the two games of a pair can run at the
    // same time and finish in either order.
    if (stopping() || next_ >= jobs_.size()) return false;
    job = jobs_[next_++];
    return true;
}

// Returns the worker's running process for this engine, or starts a new one in its slot. The slot
// keeps ownership, so the pointer is good only until the slot is reset or refilled. Null, with
// error set, means the start failed. No lock is needed for the slots, as each worker has its own
// vector.
Engine* Match::engine_for(std::vector<std::unique_ptr<Engine>>& engines, int index, std::string& error) {
    auto& e = engines[size_t(index)];
    if (e && e->alive()) return e.get();
    e = std::make_unique<Engine>(s_.engines[size_t(index)]);
    if (log_.is_open()) {
        // Lines of one engine process, with the milliseconds since the match began.
        char tag[24];
        std::snprintf(tag, sizeof tag, "[%d] ", ++processes_started_);
        // The tag is copied into the closure because the char array is gone once this block ends.
        // Capturing this is sound since the engines live inside worker(), which run() joins before
        // the match is destroyed. The logger is set before start() so that it is in place from the
        // first line on.
        e->logger = [this, tag = std::string(tag)](const std::string& line) {
            std::lock_guard<std::mutex> hold(log_lock_);
            log_ << clock_ms() - log_start_ << " " << tag << line << "\n";
        };
    }
    if (!e->start(s_.game.start_timeout_ms, error)) return nullptr;
    return e.get();
}

void Match::worker() {
    std::vector<std::unique_ptr<Engine>> engines(s_.engines.size());
    // A private copy, so that the abort pointer can be set without touching the caller's constant
    // settings.
    GameSettings settings = s_.game;
    settings.abort = &abort_games_;
    Job job;
    while (next_job(job)) {
        // Read without the lock: the pairings vector no longer grows once workers run, and its
        // first and second never change.
        const PairingStats& p = report_.pairings[size_t(job.pairing)];
        const int white = job.game % 2 == 0 ? p.first : p.second;
        const int indices[2] = {white, white == p.first ? p.second : p.first};
        // Dividing by two gives both games of a pair the same opening, and the remainder starts
        // the list over when there are more pairs than openings. With 3 openings, games 6 and 7
        // are pair 3 and use entry 0 again. Different pairings meet the same openings in the same
        // order.
        const Opening opening =
            s_.openings.empty() ? Opening{}
                                : s_.openings[size_t(opening_order_[size_t(job.game / 2) % opening_order_.size()])];
        GameResult game;
        Engine* pair[2] = {nullptr, nullptr};
        bool started = true;
        for (int side : {0, 1}) {
            std::string why;
            pair[side] = engine_for(engines, indices[side], why);
            // A failed start is scored as a loss for that side, and the loop ends at once. When
            // White fails, Black is never asked for and its pointer stays null, which the clean-up
            // loop below has to allow for.
            if (!pair[side]) {
                game.result = side == 0 ? "0-1" : "1-0";
                game.reason = std::string(side == 0 ? "White" : "Black") + " failed to start";
                game.forfeit = Forfeit::START;
                game.forfeit_side = side;
                game.detail = why;
                started = false;
                break;
            }
        }
        std::string error;
        // False here means the match cannot go on, not that an engine lost. The game is not
        // recorded; the other workers finish theirs and then get no further job.
        if (started && !play_game(pair, opening, settings, game, error)) {
            std::lock_guard<std::mutex> hold(lock_);
            report_.error = error;
            stop_ = true;
            break;
        }
        for (int side : {0, 1}) {
            if (!pair[side]) continue;
            // Resetting the slot destroys the process, so engine_for starts a fresh one for the
            // next game. Otherwise the engine is told the result and kept.
            if (game.restart[side]) engines[size_t(indices[side])].reset();
            else pair[side]->end_game(game.result, game.reason);
        }
        record(job, opening, game);
    }
}

// Reads the pairing's counts and the shared LLR, so the caller must hold lock_, as record() does.
std::string Match::progress(const PairingStats& p) const {
    const int games = p.wins + p.draws + p.losses;
    std::ostringstream line;
    line << s_.engines[size_t(p.first)].name << " - " << s_.engines[size_t(p.second)].name << " +"
         << p.wins << " =" << p.draws << " -" << p.losses << " ("
         << fixed(100.0 * (p.wins + 0.5 * p.draws) / std::max(games, 1), 1) << " %)";
    const EloEstimate e = estimate_from_pairs(p.pairs);
    if (e.pairs >= 2) line << " Elo " << signed_fixed(e.elo, 1) << " +- " << fixed((e.high - e.low) / 2, 1);
    if (s_.sprt.enabled) {
        line << " LLR " << fixed(report_.llr, 2) << " (" << fixed(s_.sprt.lower_bound(), 2) << ", "
             << fixed(s_.sprt.upper_bound(), 2) << ")";
    }
    return line.str();
}

void Match::record(const Job& job, const Opening& opening, GameResult& game) {
    std::lock_guard<std::mutex> hold(lock_);
    PairingStats& p = report_.pairings[size_t(job.pairing)];
    const bool first_white = job.game % 2 == 0;
    // In an odd game the second engine has White, so the array is {1, 0} and a forfeit by colour 0
    // is charged to index 1.
    const int colour_index[2] = {first_white ? 0 : 1, first_white ? 1 : 0};   // colour -> first/second
    const std::string& white = s_.engines[size_t(first_white ? p.first : p.second)].name;
    const std::string& black = s_.engines[size_t(first_white ? p.second : p.first)].name;
    ++finished_;
    // An abandoned game leaves no points, no PGN and no half pair. If its partner was or will be
    // finished, that one counts among the games but never reaches the pair counts.
    if (game.result == "*") {
        ++report_.games_abandoned;
        return;
    }
    ++report_.games_played;

    // 1. Points, pairs and forfeits from the first engine's side.
    const double white_points = game.result == "1-0" ? 1 : game.result == "0-1" ? 0 : 0.5;
    const double points = first_white ? white_points : 1 - white_points;
    if (points == 1) ++p.wins;
    else if (points == 0) ++p.losses;
    else ++p.draws;
    if (game.forfeit != Forfeit::NONE)
        ++p.forfeits[size_t(colour_index[game.forfeit_side])][size_t(game.forfeit)];
    // Keyed by pairing and pair number, so whichever game ends first waits here for the other.
    const auto key = std::make_pair(job.pairing, job.game / 2);
    const auto half = half_pairs_.find(key);
    if (half == half_pairs_.end()) {
        half_pairs_[key] = points;
    } else {
        // The sum runs from 0 to 2 in halves, so doubling it gives an index from 0 to 4: a win and
        // a draw make 1.5 and land in pairs[3].
        ++p.pairs[size_t(std::lround(2 * (half->second + points)))];
        half_pairs_.erase(half);
        // The first verdict is final. Games still running then are recorded as usual, but neither
        // the LLR nor the verdict moves any more.
        if (s_.sprt.enabled && report_.sprt_verdict.empty()) {
            report_.llr = sprt_llr(p.pairs, s_.sprt);
            if (report_.llr >= s_.sprt.upper_bound()) report_.sprt_verdict = "H1 accepted";
            if (report_.llr <= s_.sprt.lower_bound()) report_.sprt_verdict = "H0 accepted";
            // Stops only the handing out of jobs; games under way are played to their end.
            if (!report_.sprt_verdict.empty()) stop_ = true;
        }
    }

    // 2. Depth, time and clock use of both engines.
    for (int side : {0, 1}) {
        EngineStats& e = report_.engines[size_t(side == 0 ? (first_white ? p.first : p.second)
                                                         : (first_white ? p.second : p.first))];
        ++e.games;
        e.clock_used_ms += game.time_used[size_t(side)];
        e.clock_given_ms += game.time_given[size_t(side)];
    }
    // Moves alternate from the side to move of the opening position.
    int side = opening.fen.find(" b ") != std::string::npos ? 1 : 0;
    for (const MoveRecord& m : game.moves) {
        // Book moves were not thought out by the engine, so they stay out of the averages, but
        // they still pass the turn below. Skipping that step would credit later moves to the wrong
        // engine.
        if (!m.book) {
            EngineStats& e = report_.engines[size_t(side == 0 ? (first_white ? p.first : p.second)
                                                             : (first_white ? p.second : p.first))];
            ++e.moves;
            e.depth_sum += m.depth;
            e.time_ms += m.ms;
        }
        side ^= 1;
    }
    report_.overhead_total_ms += game.overhead_total_ms;
    report_.overhead_count += game.overhead_count;
    report_.overhead_max_ms = std::max(report_.overhead_max_ms, game.overhead_max_ms);

    // 3. PGN and the progress line.
    if (pgn_.is_open()) {
        // Written under the lock, so games of different workers do not mix, and flushed so that
        // each recorded game is in the file before the next begins to be written.
        pgn_ << pgn_text(s_.event, job.game + 1, white, black, opening, s_.game.tc, game) << std::flush;
    }
    if (s_.show_games) {
        out_ << "Game " << finished_ << " of " << jobs_.size() << ": " << white << " vs " << black
             << " " << game.result << " {" << game.reason << "}\n";
        if (!game.detail.empty()) out_ << "  " << game.detail;
    }
    out_ << "  " << progress(p) << "\n" << std::flush;
}

bool Match::run() {
    // 1. The schedule: pairs of games on the same opening, pairing after pairing per round.
    const int n = int(s_.engines.size());
    // Four engines give six pairings, or in a gauntlet the three that include engine 0.
    for (int a = 0; a < n; ++a) {
        for (int b = a + 1; b < n; ++b) {
            if (s_.schedule == Schedule::GAUNTLET && a != 0) continue;
            PairingStats p;
            p.first = a;
            p.second = b;
            report_.pairings.push_back(p);
        }
    }
    report_.engines.assign(size_t(n), EngineStats{});
    // An odd number is rounded up to whole pairs: 5 games become 3 pairs, so 6 games for each
    // pairing.
    const int pairs = (s_.games + 1) / 2;
    // Going through all pairings within each round keeps their game counts close together if the
    // match stops early.
    for (int k = 0; k < pairs; ++k) {
        for (int p = 0; p < int(report_.pairings.size()); ++p) {
            jobs_.push_back(Job{p, 2 * k});
            jobs_.push_back(Job{p, 2 * k + 1});
        }
    }
    for (size_t i = 0; i < s_.openings.size(); ++i) opening_order_.push_back(int(i));
    // Seeded explicitly, so the same seed and list give the same order again with the same
    // standard library.
    if (s_.shuffle) std::shuffle(opening_order_.begin(), opening_order_.end(), std::mt19937(s_.seed));
    if (!opening_order_.empty()) {
        // Comes after the shuffle, so the offset skips openings in the order they are played: with
        // 10 openings an offset of 12 starts at entry 2. The emptiness test above guards the
        // remainder against division by zero.
        std::rotate(opening_order_.begin(),
                    opening_order_.begin() + long(size_t(s_.offset) % opening_order_.size()),
                    opening_order_.end());
    }

    // 2. Every engine must start once before the match begins.
    for (const EngineSetup& setup : s_.engines) {
        // The probe is destroyed at the end of each turn, so workers start processes of their own.
        // Without this step a wrong path would show up as a long row of start forfeits instead of
        // one error.
        Engine probe(setup);
        std::string error;
        if (!probe.start(s_.game.start_timeout_ms, error)) {
            report_.error = "cannot start " + setup.name + ": " + error;
            return false;
        }
    }
    if (!s_.log_path.empty()) {
        // Opened after the probes, so their lines are not logged. Append mode keeps what earlier
        // runs wrote; the PGN file is treated the same way.
        log_.open(s_.log_path, std::ios::app);
        if (!log_) {
            report_.error = "cannot write " + s_.log_path;
            return false;
        }
    }
    if (!s_.pgn_path.empty()) {
        pgn_.open(s_.pgn_path, std::ios::app);
        if (!pgn_) {
            report_.error = "cannot write " + s_.pgn_path;
            return false;
        }
    }

    // 3. The workers; an abort from outside also ends the games under way.
    std::vector<std::thread> workers;
    for (int i = 0; i < std::max(1, s_.concurrency); ++i) workers.emplace_back([this] { worker(); });
    std::atomic<bool> done{false};
    // Games watch a single flag, so this thread carries the caller's abort over to it, with a
    // delay of up to about 100 ms. New jobs need no such help, as next_job looks at the caller's
    // flag directly.
    std::thread watcher([&] {
        while (!done) {
            if (abort_ && abort_->load()) abort_games_ = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    // The order matters: the watcher must keep looking until the last game is over, and only then
    // may done be set. Both kinds of thread have to be joined before their objects go out of
    // scope, or the program would be terminated.
    for (auto& w : workers) w.join();
    done = true;
    watcher.join();
    // An abort or an SPRT verdict still counts as success; only an error text makes the match
    // fail.
    return report_.error.empty();
}

}  // namespace

bool run_match(const MatchSettings& settings, std::ostream& out, MatchReport& report,
               const std::atomic<bool>* abort) {
    // Cleared first because run() appends its pairings and treats any error text as failure.
    report = MatchReport{};
    Match match(settings, out, report, abort);
    return match.run();
}

std::string pgn_text(const std::string& event, int round, const std::string& white,
                     const std::string& black, const Opening& opening, const TimeControl& tc,
                     const GameResult& game) {
    std::ostringstream pgn;
    auto tag = [&](const char* name, const std::string& value) {
        pgn << "[" << name << " \"" << value << "\"]\n";
    };
    tag("Event", event);
    tag("Site", "?");
    tag("Date", today());
    tag("Round", std::to_string(round));
    tag("White", white);
    tag("Black", black);
    tag("Result", game.result);
    if (!opening.fen.empty()) {
        tag("FEN", opening.fen);
        tag("SetUp", "1");
    }
    tag("PlyCount", std::to_string(game.moves.size()));
    tag("TimeControl", tc.pgn_tag());
    tag("Termination", termination_tag(game));
    pgn << "\n";

    // Move numbers follow the start position's number and side to move.
    std::stringstream fields(opening.fen);
    std::string word, side = "w";
    int number = 1;
    // Field 1 of a FEN is the side to move and field 5 the full-move number. An empty FEN has no
    // fields, which leaves White to move at move 1.
    for (int i = 0; fields >> word; ++i) {
        if (i == 1) side = word;
        if (i == 5) number = std::max(1, std::atoi(word.c_str()));
    }
    bool black_to_move = side == "b";
    std::string line;
    auto put = [&](const std::string& token) {
        // The 1 is the joining space. Each comment is one token, so a line never breaks inside it,
        // and a token longer than the width gets a line to itself.
        if (!line.empty() && line.size() + 1 + token.size() > PGN_LINE_WIDTH) {
            pgn << line << "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + token;
    };
    bool first = true;
    for (const MoveRecord& m : game.moves) {
        // White's moves carry a number, Black's only when the game opens with one: from Black's
        // move 12 the text runs "12... Nf6", then "13. e4".
        if (!black_to_move) put(std::to_string(number) + ".");
        else if (first) put(std::to_string(number) + "...");
        put(m.san);
        std::string comment = m.book ? std::string("book") : score_comment(m);
        put(comment.insert(0, 1, '{').append(1, '}'));
        // The number rises after Black's move, whichever side began.
        if (black_to_move) ++number;
        black_to_move = !black_to_move;
        first = false;
    }
    put(std::string(1, '{').append(game.reason).append(1, '}'));
    // The result closes the move text and repeats the Result tag, as PGN requires.
    put(game.result);
    pgn << line << "\n\n";
    return pgn.str();
}

void print_summary(const MatchSettings& s, const MatchReport& r, std::ostream& out) {
    out << "\nFinished: " << r.games_played << " games";
    if (r.games_abandoned) out << " (" << r.games_abandoned << " abandoned, not counted)";
    out << ", " << s.game.tc.describe() << "\n";
    for (const PairingStats& p : r.pairings) {
        const std::string& a = s.engines[size_t(p.first)].name;
        const std::string& b = s.engines[size_t(p.second)].name;
        const int games = p.wins + p.draws + p.losses;
        // A match stopped early can leave pairings unplayed; skipping them also keeps the
        // percentage below from dividing by zero.
        if (games == 0) continue;
        const EloEstimate e = estimate_from_pairs(p.pairs);
        out << "\n" << a << " vs " << b << ": " << games << " games, W/D/L " << p.wins << "/"
            << p.draws << "/" << p.losses << ", score " << fixed(100.0 * (p.wins + 0.5 * p.draws) / games, 1)
            << " %\n";
        if (e.pairs >= 2) {
            out << "  Elo " << signed_fixed(e.elo, 1) << " +- " << fixed((e.high - e.low) / 2, 1)
                << " (95 %: " << signed_fixed(e.low, 1) << " to " << signed_fixed(e.high, 1) << ")";
        } else {
            out << "  Elo: too few game pairs";
        }
        out << ", LOS " << fixed(100 * likelihood_of_superiority(p.wins, p.losses), 1) << " %\n";
        out << "  pairs by " << a << "'s points (0, 0.5, 1, 1.5, 2): " << p.pairs[0] << " "
            << p.pairs[1] << " " << p.pairs[2] << " " << p.pairs[3] << " " << p.pairs[4] << "\n";
        for (int who : {0, 1}) {
            std::string list;
            // Starts at 1 because record() never counts Forfeit::NONE.
            for (int k = 1; k < FORFEIT_KINDS; ++k) {
                if (p.forfeits[size_t(who)][size_t(k)])
                    list += std::string(list.empty() ? "" : ", ") + forfeit_name(Forfeit(k)) + " " +
                            std::to_string(p.forfeits[size_t(who)][size_t(k)]);
            }
            out << "  forfeits by " << (who == 0 ? a : b) << ": " << (list.empty() ? "none" : list) << "\n";
        }
    }
    out << "\nEngine              moves  avg depth  avg time/move  clock use\n";
    for (size_t i = 0; i < s.engines.size(); ++i) {
        const EngineStats& e = r.engines[i];
        if (!e.games) continue;
        char row[160];
        // The temporary string behind c_str() lives until the whole call ends, so it must be built
        // inside the argument list. Engines with no moves or no clock time get 0 or "-" instead of
        // a division by zero, and snprintf cuts a row that a long name would overflow.
        std::snprintf(row, sizeof row, "%-18s %6lld  %9.1f  %11.0f ms  %8s\n", s.engines[i].name.c_str(),
                      (long long)e.moves, e.moves ? double(e.depth_sum) / double(e.moves) : 0.0,
                      e.moves ? double(e.time_ms) / double(e.moves) : 0.0,
                      e.clock_given_ms ? (fixed(100.0 * double(e.clock_used_ms) / double(e.clock_given_ms), 1) + " %").c_str()
                                       : "-");
        out << row;
    }
    if (r.overhead_count) {
        out << "Runner overhead between a move and the next turn: average "
            << fixed(double(r.overhead_total_ms) / double(r.overhead_count), 2) << " ms, at most "
            << r.overhead_max_ms << " ms\n";
    }
    if (s.sprt.enabled) {
        out << "\n" << s.sprt.describe() << ": LLR " << fixed(r.llr, 2) << " (bounds "
            << fixed(s.sprt.lower_bound(), 2) << ", " << fixed(s.sprt.upper_bound(), 2) << "): "
            << (r.sprt_verdict.empty() ? "no decision yet" : r.sprt_verdict) << "\n";
    }
}
