// The tuner: its map of the weights record and the source it writes back, the quiet positions
// it extracts from games, and a fit that must find weights a generated set was labelled with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "eval/eval.h"
#include "movegen/movegen.h"
#include "support/test_support.h"
#include "tune.h"
#include "weights_table.h"

namespace {

int sq(const char* name) { return (name[1] - '1') * 16 + (name[0] - 'a'); }

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WeightsTable, FieldsCoverTheRecordInOrder) {
    size_t next = 0;
    for (const WeightField& f : weight_fields()) {
        EXPECT_EQ(f.offset, next) << f.name;
        next = f.offset + sizeof(int) * size_t(f.count);
    }
    EXPECT_EQ(next, sizeof(EvalWeights));
    EXPECT_EQ(weight_entries().size(), sizeof(EvalWeights) / sizeof(int));
}

TEST(WeightsTable, WrittenSourceIsTheCommittedFile) {
    // src/eval/weights.cpp is the writer's output for the built-in weights: a fit that is
    // written back changes only numbers.
    EXPECT_EQ(weights_source(weights), read_file(std::string(TARNWEL_SOURCE_DIR) + "/src/eval/weights.cpp"));
}

TEST(WeightsTable, SquareTablesMatterOnlyWhereTheirMenStand) {
    tune_init();
    auto s = make_state("4k3/8/8/8/3N4/8/8/4K3 b - -");
    std::vector<int> relevant;
    relevant_weights(*s, relevant);
    auto has = [&](const char* name, int entry) {
        return std::find(relevant.begin(), relevant.end(), weight_index(name, entry)) != relevant.end();
    };
    EXPECT_TRUE(has("knight_squares", diagram_index(sq("d4"))));
    EXPECT_FALSE(has("knight_squares", diagram_index(sq("d5"))));
    EXPECT_FALSE(has("pawn_squares", diagram_index(sq("d4"))));
    // Black's king on e8 reads the tables at White's e1.
    EXPECT_TRUE(has("king_endgame_squares", diagram_index(sq("e1"))));
    EXPECT_TRUE(has("outpost_squares", diagram_index(sq("d4"))));
    EXPECT_TRUE(has("tempo", 0));
}

// A few hundred quiet positions: the shared openings, each played on by random legal moves.
std::vector<TunePosition> generated_positions(int count) {
    tune_init();
    std::ifstream in(shared_data_dir() + "openings_8moves_sample500.fen");
    std::mt19937 random(7);
    std::vector<TunePosition> out;
    std::string line;
    auto s = std::make_unique<SearchState>();
    while (int(out.size()) < count && std::getline(in, line)) {
        if (!set_fen(*s, line.c_str())) continue;
        const int plies = int(random() % 12);
        for (int p = 0; p < plies; ++p) {
            PlyFrame& f = *s->frame;
            f.move_count = 0;
            const bool evading = in_check(*s);   // evasions come out legal
            if (evading) {
                generate_evasions(*s);
            } else {
                generate_captures(*s);
                generate_quiets(*s);
            }
            std::vector<Move> legal;
            for (int i = 0; i < f.move_count; ++i) {
                if (evading || !exposes_own_king(*s, f.moves[i])) legal.push_back(f.moves[i]);
            }
            if (legal.empty()) break;
            make_move(*s, legal[random() % legal.size()]);
        }
        std::string fen;
        if (quiet_leaf(*s, fen)) out.push_back({fen, 0.5f});
    }
    return out;
}

TEST(Extract, PositionsAreQuietAndCarryTheirGameResult) {
    ExtractOptions o;
    o.pgn = shared_data_dir() + "master_games_2400.pgn";
    o.output = (std::filesystem::temp_directory_path() / "tarnwel-tune-extract-test.txt").string();
    o.max_games = 40;
    o.per_game = 3;
    ExtractSummary sum;
    ASSERT_TRUE(extract_positions(o, sum, stderr));
    std::vector<TunePosition> positions;
    ASSERT_TRUE(load_positions(o.output, positions, 0, stderr));
    std::remove(o.output.c_str());
    EXPECT_EQ(sum.games, 40);
    EXPECT_EQ(int64_t(positions.size()), sum.written);
    EXPECT_EQ(sum.sampled, sum.written + sum.in_check + sum.decided);
    EXPECT_LE(sum.sampled, 3 * sum.used_games);
    EXPECT_GT(sum.written, 40);
    auto s = std::make_unique<SearchState>();
    for (const TunePosition& p : positions) {
        SCOPED_TRACE(p.fen);
        EXPECT_TRUE(p.result == 0.0f || p.result == 0.5f || p.result == 1.0f);
        ASSERT_TRUE(set_fen(*s, p.fen.c_str()));
        EXPECT_FALSE(in_check(*s));
        // Quiet: the quiescence search from the leaf stands pat on it.
        std::string again;
        ASSERT_TRUE(quiet_leaf(*s, again));
        EXPECT_EQ(again, p.fen);
    }
}

// Engine matches start from set positions: such a game is replayed from its FEN tag (its
// moves are illegal from the standard start), and a SetUp without a FEN gives nothing.
TEST(Extract, GamesWithAFenTagStartFromIt) {
    const auto dir = std::filesystem::temp_directory_path();
    ExtractOptions o;
    o.pgn = (dir / "tarnwel-tune-fen-test.pgn").string();
    o.output = (dir / "tarnwel-tune-fen-test.txt").string();
    o.skip_plies = 0;
    o.per_game = 4;
    {
        std::ofstream pgn(o.pgn);
        pgn << "[Event \"a\"]\n[Result \"1-0\"]\n[SetUp \"1\"]\n"
               "[FEN \"r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3\"]\n\n"
               "3. Bb5 a6 4. Ba4 Nf6 5. O-O Be7 6. Re1 b5 1-0\n\n"
               "[Event \"b\"]\n[Result \"0-1\"]\n[SetUp \"1\"]\n\n"
               "1. e4 e5 2. Nf3 Nc6 0-1\n";
    }
    ExtractSummary sum;
    ASSERT_TRUE(extract_positions(o, sum, stderr));
    std::vector<TunePosition> positions;
    ASSERT_TRUE(load_positions(o.output, positions, 0, stderr));
    std::remove(o.pgn.c_str());
    std::remove(o.output.c_str());
    EXPECT_EQ(sum.games, 2);
    EXPECT_EQ(sum.used_games, 1);
    ASSERT_FALSE(positions.empty());
    for (const TunePosition& p : positions) EXPECT_EQ(p.result, 1.0f);
}

TEST(Fit, FindsTheWeightsAGeneratedSetWasLabelledWith) {
    std::vector<TunePosition> positions = generated_positions(400);
    ASSERT_GT(positions.size(), 300u);

    // Labels: the expected score under the built-in weights with the knight worth 60 more
    // and the pawn placement flattened by a tenth of itself.
    const EvalWeights built_in = weights;
    const double k = 1.0;
    weights.material[KNIGHT] += 60;
    for (int& v : weights.pawn_squares) v -= v / 10;
    init_psq_table();
    auto s = std::make_unique<SearchState>();
    for (TunePosition& p : positions) {
        int score;
        ASSERT_TRUE(set_fen(*s, p.fen.c_str()) && tune_eval(*s, score));
        p.result = float(1.0 / (1.0 + std::pow(10.0, -k * score / 400.0)));
    }
    const int target = weights.material[KNIGHT];
    weights = built_in;
    init_psq_table();

    FitOptions o;
    o.k = k;
    o.rounds = 2;
    o.epochs = 300;
    o.rate = 2.0;
    o.fields = {"material", "pawn_squares"};
    o.min_count = 20;
    o.anchor.clear();
    const FitReport r = fit(positions, o, nullptr);
    const int fitted = weights.material[KNIGHT];
    weights = built_in;
    init_psq_table();

    EXPECT_LT(r.end_error, r.start_error * 0.5);
    EXPECT_GT(r.changed, 0);
    // The knight moved most of the way to the value the labels were made with.
    EXPECT_LT(std::abs(fitted - target), 30) << "fitted " << fitted << ", labels made with " << target;
}

}  // namespace
