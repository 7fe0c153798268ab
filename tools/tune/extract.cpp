// Extraction of quiet positions from a PGN file: every thread reads the whole file with its
// own lexer and plays the games whose number falls to it, so the output does not depend on
// the thread count.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

#include "eval/eval.h"
#include "pgn_lexer.h"
#include "san.h"
#include "search/search.h"
#include "tune.h"

namespace {

// Longest game replayed; later plies are rare and far from the openings' variety anyway.
constexpr int MAX_REPLAYED_PLIES = std::min(MAX_GAME_PLY, 400);
constexpr int64_t PROGRESS_EVERY = 20000;

// Score of a result text for White, or -1 when the game has none.
float result_score(const std::string& text) {
    if (text == "1-0") return 1.0f;
    if (text == "0-1") return 0.0f;
    if (text == "1/2-1/2") return 0.5f;
    return -1.0f;
}

struct Game {
    bool open = false;
    bool custom_start = false;   // a SetUp or FEN tag: not from the standard start
    std::string fen;             // the FEN tag's start position, if any
    std::string result_tag;
    std::string result_token;
    std::vector<std::string> moves;
};

struct Found {
    int64_t game;
    std::string line;
};

struct Shared {
    const ExtractOptions* options;
    std::mutex lock;
    ExtractSummary summary;
    std::vector<Found> found;
    FILE* messages;
};

// Plies of a game of `plies` plies to sample: up to per_game of those after skip_plies, drawn
// from a generator seeded by the game's number.
std::vector<int> sample_plies(const ExtractOptions& o, int64_t game, int plies) {
    std::vector<int> candidates;
    for (int p = o.skip_plies; p < plies; ++p) candidates.push_back(p);
    std::mt19937_64 random(o.seed * 0x9E3779B97F4A7C15ull + uint64_t(game));
    std::shuffle(candidates.begin(), candidates.end(), random);
    if (int(candidates.size()) > o.per_game) candidates.resize(o.per_game);
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

// Replays one game and draws its positions.
void play_game(Shared& shared, SearchState& s, const Game& g, int64_t number,
               ExtractSummary& local, std::vector<Found>& found) {
    const float result = result_score(g.result_token.empty() ? g.result_tag : g.result_token);
    if (result < 0) return;
    // Engine matches start from a book of positions: such a game is replayed from its FEN
    // tag. A SetUp without a readable FEN gives nothing.
    if (!g.fen.empty()) {
        if (!set_fen(s, g.fen.c_str())) return;
    } else if (g.custom_start) {
        return;
    } else {
        set_start_position(s);
    }
    const std::vector<int> plies = sample_plies(*shared.options, number, int(g.moves.size()));
    std::vector<Found> mine;
    ExtractSummary counts;
    size_t next = 0;
    for (int ply = 0; ply <= int(g.moves.size()) && ply <= MAX_REPLAYED_PLIES; ++ply) {
        if (next < plies.size() && plies[next] == ply) {
            ++next;
            ++counts.sampled;
            std::string fen;
            if (in_check(s)) {
                ++counts.in_check;
            } else if (!quiet_leaf(s, fen)) {
                ++counts.decided;
            } else {
                char text[16];
                std::snprintf(text, sizeof text, ";%g", double(result));
                mine.push_back({number, fen + text});
            }
        }
        if (ply == int(g.moves.size()) || next == plies.size()) break;
        SanStatus status;
        const Move m = parse_san(s, g.moves[ply].c_str(), status);
        if (m == MOVE_NONE) return;   // a damaged game gives nothing
        make_move(s, m);
    }
    ++local.used_games;
    local.sampled += counts.sampled;
    local.in_check += counts.in_check;
    local.decided += counts.decided;
    local.written += int64_t(mine.size());
    for (Found& f : mine) found.push_back(std::move(f));
}

void worker(Shared& shared, int index, int threads) {
    const ExtractOptions& o = *shared.options;
    FILE* file = std::fopen(o.pgn.c_str(), "rb");
    if (!file) return;
    SearchState& s = search_states[index];
    PgnLexer lx;
    lexer_open_file(lx, file);
    PgnToken token;
    Game g;
    int64_t number = 0;
    ExtractSummary local;
    std::vector<Found> found;
    bool in_movetext = false;
    auto close = [&] {
        if (!g.open) return;
        if (number % threads == index) play_game(shared, s, g, number, local, found);
        ++number;
        if (index == 0 && shared.messages && number % PROGRESS_EVERY == 0) {
            std::fprintf(shared.messages, "%lld games read\n", (long long)number);
            std::fflush(shared.messages);
        }
        g = Game{};
        in_movetext = false;
    };
    for (;;) {
        if (o.max_games > 0 && number >= o.max_games) break;
        lexer_next(lx, token);
        if (token.type == TOKEN_END) {
            close();
            break;
        }
        switch (token.type) {
        case TOKEN_TAG:
            if (g.open && in_movetext) close();
            g.open = true;
            if (token.name == "Result") g.result_tag = token.value;
            else if (token.name == "SetUp") g.custom_start = true;
            else if (token.name == "FEN") {
                g.custom_start = true;
                g.fen = token.value;
            }
            break;
        case TOKEN_MOVE:
            g.open = true;
            in_movetext = true;
            // Only this thread's games are kept move by move.
            if (number % threads == index) g.moves.push_back(token.truncated ? "?" : token.text);
            break;
        case TOKEN_RESULT:
            if (!g.open) break;
            g.result_token = token.text;
            close();
            break;
        default:
            break;
        }
    }
    std::fclose(file);
    std::lock_guard<std::mutex> guard(shared.lock);
    if (index == 0) shared.summary.games = number;
    shared.summary.used_games += local.used_games;
    shared.summary.sampled += local.sampled;
    shared.summary.in_check += local.in_check;
    shared.summary.decided += local.decided;
    shared.summary.written += local.written;
    for (Found& f : found) shared.found.push_back(std::move(f));
}

}  // namespace

std::string position_fen(const SearchState& s) {
    std::string out;
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const int code = s.board[rank * 16 + file];
            if (code == EMPTY) {
                ++empty;
                continue;
            }
            if (empty) out += char('0' + empty);
            empty = 0;
            out += piece_letters[code];
        }
        if (empty) out += char('0' + empty);
        if (rank > 0) out += '/';
    }
    out += s.side == WHITE ? " w " : " b ";
    if (s.castling == 0) out += '-';
    if (s.castling & CASTLE_WK) out += 'K';
    if (s.castling & CASTLE_WQ) out += 'Q';
    if (s.castling & CASTLE_BK) out += 'k';
    if (s.castling & CASTLE_BQ) out += 'q';
    out += " - 0 1";
    return out;
}

bool quiet_leaf(SearchState& s, std::string& fen) {
    if (in_check(s)) return false;
    // 1. Quiescence search over the full window, captures only, from frame 0.
    PlyFrame& root = *s.frame;
    const int ply = s.search_ply;
    root.alpha = -INFINITE_SCORE;
    root.beta = INFINITE_SCORE;
    root.qcheck_depth = 0;
    root.lazy_mode = 0;
    qsearch(s);
    if (std::abs(root.best_score) >= MATE_LIKE) return false;

    // 2. Walk the principal variation to its leaf, write it, walk back.
    const int length = root.pv_length - ply;
    for (int i = 0; i < length; ++i) make_move(s, root.pv[ply + i]);
    int score;
    const bool usable = !in_check(s) && tune_eval(s, score);
    if (usable) fen = position_fen(s);
    for (int i = 0; i < length; ++i) unmake_move(s);
    return usable;
}

bool extract_positions(const ExtractOptions& options, ExtractSummary& summary, FILE* messages) {
    FILE* test = std::fopen(options.pgn.c_str(), "rb");
    if (!test) {
        if (messages) std::fprintf(messages, "%s: %s\n", options.pgn.c_str(), std::strerror(errno));
        return false;
    }
    std::fclose(test);
    tune_init();
    Shared shared;
    shared.options = &options;
    shared.messages = messages;
    const int threads = std::max(1, options.threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker, std::ref(shared), t, threads);
    for (std::thread& t : pool) t.join();

    // The games' order, whatever thread played them.
    std::stable_sort(shared.found.begin(), shared.found.end(),
                     [](const Found& a, const Found& b) { return a.game < b.game; });
    std::vector<TunePosition> positions;
    positions.reserve(shared.found.size());
    for (const Found& f : shared.found) {
        const size_t cut = f.line.find(';');
        positions.push_back({f.line.substr(0, cut), std::stof(f.line.substr(cut + 1))});
    }
    summary = shared.summary;
    return save_positions(options.output, positions, messages);
}
