// Main and quiescence search at single nodes: mate and stalemate scores and what is stored for
// them, the draw rules (fifty moves, repetition), the mate-distance limit, the deepest ply, and
// the quiescence stand pat.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "search/search_internal.h"
#include "search_fixture.h"

using namespace search_test;

namespace {

class SearchNodeTest : public ::testing::Test {
protected:
    void SetUp() override { prepare_search_tests(); }
};

Move find_move(SearchState& s, const std::string& text) {
    const Move m = find_legal_move(s, text);
    if (!m) ADD_FAILURE() << "no legal move " << text;
    return m;
}

// Makes `text` from the root of s and searches the child with the given window and depth;
// returns the child's frame.
PlyFrame& search_child(SearchState& s, const std::string& text, int depth, int alpha, int beta,
                       NodeType node_type = PV_NODE) {
    const Move m = find_move(s, text);
    s.thread_id = 0;
    s.next_poll = ~uint64_t(0);
    s.stop.store(0);
    think_state.abort.store(0);
    worker_threads[0].searcher.store(&s);
    s.frames[0].search_state = RESUME_FULL_WINDOW;
    s.frames[0].current_move = m;
    make_move(s, m);
    ++s.search_ply;
    s.frame = &s.frames[s.search_ply];
    PlyFrame& c = *s.frame;
    c.depth = depth;
    c.alpha = alpha;
    c.beta = beta;
    c.node_type = node_type;
    c.extended = 0;
    c.reduction = 0;
    c.search_state = RESUME_NULL_MOVE;
    search(worker_threads[0]);
    return c;
}

struct NodeCase {
    const char* name;
    const char* fen;
    const char* prior_moves;   // played first, blank-separated
    const char* move;          // the move into the searched node
    int expected_score;        // of the node, side to move there
    bool stored_exact;         // an exact entry with that score, or no entry at all
};

// Scores derived from the mate scale: the side to move mated at ply 1 scores 40 - 19960.
const NodeCase node_cases[] = {
    {"stalemate", "7k/8/6QK/8/8/8/8/8 w - - 0 1", "", "g6f7", 0, true},
    {"checkmate", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "", "d1d8", -19920, true},
    // The hundredth ply of the fifty-move count: a mate still counts, a quiet move draws.
    {"mate_on_fiftieth_move", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 99 80", "", "d1d8", -19920,
     true},
    {"fifty_moves", "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 99 80", "", "g1f1", 0, false},
    // The initial position again after both knights went out and back: a draw, not stored.
    {"repetition", start_fen, "g1f3 g8f6 f3g1", "f6g8", 0, false},
};

void PrintTo(const NodeCase& c, std::ostream* out) { *out << c.name; }

class SearchNodeCases : public SearchNodeTest, public ::testing::WithParamInterface<NodeCase> {};

TEST_P(SearchNodeCases, ScoreAndStore) {
    const NodeCase& c = GetParam();
    SearchState& s = search_states[0];
    ASSERT_TRUE(set_fen(s, c.fen));
    std::string prior = c.prior_moves;
    size_t pos = 0;
    while (pos < prior.size()) {
        size_t end = prior.find(' ', pos);
        if (end == std::string::npos) end = prior.size();
        make_move(s, find_move(s, prior.substr(pos, end - pos)));
        pos = end + 1;
    }

    PlyFrame& child = search_child(s, c.move, 3 * 8, -INFINITE_SCORE, INFINITE_SCORE);
    EXPECT_EQ(child.best_score, c.expected_score);
    EXPECT_EQ(s.search_ply, 1);

    int score = 0, threat = 0;
    Move move = MOVE_NONE;
    HashBound cutoff = HASH_NONE;
    const ProbeOutcome outcome = hash_probe(s.side, s.key, 0, 1, -INFINITE_SCORE,
                                            INFINITE_SCORE, score, move, threat, cutoff);
    if (c.stored_exact) {
        EXPECT_EQ(cutoff, HASH_EXACT);
        EXPECT_EQ(score, c.expected_score);
    } else {
        EXPECT_EQ(outcome, PROBE_MISS);
    }
}

INSTANTIATE_TEST_SUITE_P(Nodes, SearchNodeCases, ::testing::ValuesIn(node_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(SearchNodeTest, MateDistanceLimitReturnsAlpha) {
    SearchState& s = search_states[0];
    ASSERT_TRUE(set_fen(s, start_fen));
    // At ply 1 nothing better than 20000 - 40 can be reached.
    PlyFrame& child = search_child(s, "e2e4", 4 * 8, 19961, 19990);
    EXPECT_EQ(child.best_score, 19961);
    EXPECT_EQ(s.nodes, 1u);
}

TEST_F(SearchNodeTest, DeepestPlyIsScoredStatically) {
    SearchState& s = search_states[0];
    ASSERT_TRUE(set_fen(s, "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"));
    // Pretend the line is already 68 plies long.
    s.search_ply = LAST_PLY - 1;
    s.frame = &s.frames[s.search_ply];
    s.frame->eval_flags = EVAL_NO_LAZY_BASE;
    const Move m = find_move(s, "f1b5");
    s.nodes = 0;
    s.next_poll = ~uint64_t(0);
    s.thread_id = 0;
    think_state.abort.store(0);
    worker_threads[0].searcher.store(&s);
    make_move(s, m);
    ++s.search_ply;
    s.frame = &s.frames[s.search_ply];
    PlyFrame& c = *s.frame;
    c.depth = 5 * 8;
    c.alpha = -INFINITE_SCORE;
    c.beta = INFINITE_SCORE;
    c.node_type = PV_NODE;
    c.search_state = RESUME_NULL_MOVE;
    search(worker_threads[0]);
    EXPECT_EQ(s.search_ply, LAST_PLY);
    EXPECT_EQ(s.nodes, 1u);
    EXPECT_EQ(c.best_score, evaluate(s, EVAL_FULL));
}

// Quiescence nodes entered directly at ply 1.
class QuiescenceTest : public SearchNodeTest {
protected:
    PlyFrame& enter(SearchState& s, const std::string& text, int alpha, int beta) {
        const Move m = find_move(s, text);
        s.nodes = s.qnodes = 0;
        // No poll: the clock of these tests is no think's.
        s.next_poll = ~uint64_t(0);
        think_state.abort.store(0);
        s.frames[0].eval_flags = EVAL_NO_LAZY_BASE;
        s.frames[0].current_move = m;
        make_move(s, m);
        ++s.search_ply;
        s.frame = &s.frames[s.search_ply];
        PlyFrame& c = *s.frame;
        c.alpha = alpha;
        c.beta = beta;
        c.qcheck_depth = 8;
        c.lazy_mode = 0;
        qsearch(s);
        return c;
    }
};

TEST_F(QuiescenceTest, CheckmateScoresWhateverTheWindow) {
    SearchState& s = search_states[0];
    for (int alpha : {-INFINITE_SCORE, -500, 100, 5000}) {
        ASSERT_TRUE(set_fen(s, "6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1"));
        PlyFrame& c = enter(s, "d1d8", alpha, alpha + 100);
        EXPECT_EQ(c.best_score, mated_score(1)) << "alpha " << alpha;
        EXPECT_EQ(c.legal_moves, 0);
        EXPECT_EQ(s.search_ply, 1);
    }
}

TEST_F(QuiescenceTest, InCheckEveryEvasionIsSearchedWithoutStandPat) {
    SearchState& s = search_states[0];
    // After Bb5+ Black has quiet evasions only (c6, Nc6, Bd7, Qd7, Nd7, Ke7, c6 ...).
    ASSERT_TRUE(set_fen(s, "rnbqkbnr/ppp2ppp/8/3pp3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 3"));
    PlyFrame& c = enter(s, "f1b5", -INFINITE_SCORE, INFINITE_SCORE);
    const int evasions = int(legal_moves(s).size());
    EXPECT_EQ(c.legal_moves, evasions);
    EXPECT_GT(c.best_score, -MATE_LIKE);
}

TEST_F(QuiescenceTest, StandPatAtBetaGeneratesNothing) {
    SearchState& s = search_states[0];
    ASSERT_TRUE(set_fen(s, start_fen));
    PlyFrame& c = enter(s, "e2e4", -INFINITE_SCORE, -5000);
    EXPECT_GE(c.best_score, -5000);
    EXPECT_EQ(c.legal_moves, 0);
    EXPECT_EQ(c.stage, 0);
    EXPECT_EQ(s.qnodes, 1u);
}

TEST_F(QuiescenceTest, RepetitionScoresZeroAtOnce) {
    SearchState& s = search_states[0];
    ASSERT_TRUE(set_fen(s, start_fen));
    for (const char* m : {"g1f3", "g8f6", "f3g1"}) make_move(s, find_move(s, m));
    PlyFrame& c = enter(s, "f6g8", 100, 200);
    EXPECT_EQ(c.best_score, 0);
    EXPECT_EQ(s.qnodes, 1u);
}

TEST_F(QuiescenceTest, WinsHangingMaterialAndReportsTheLine) {
    SearchState& s = search_states[0];
    // After ...h6 the White knight takes the queen on g5 (protected only by that pawn).
    ASSERT_TRUE(set_fen(s, "rnb1kbnr/pppp1ppp/8/4p1q1/4P3/P4N2/1PPP1PPP/RNBQKB1R b KQkq - 0 3"));
    PlyFrame& c = enter(s, "h7h6", -INFINITE_SCORE, INFINITE_SCORE);
    EXPECT_GT(c.best_score, 500);
    ASSERT_GE(c.pv_length, 2);
    EXPECT_EQ(coordinate_text(c.pv[1]), "f3g5");
}

// A quiescence result goes to the hash table at depth 0: an exact entry settles a later
// null-window search of the node on the same side of any window, but never a wider window.
TEST_F(QuiescenceTest, StoredResultSettlesNullWindowsOnly) {
    SearchState& s = search_states[0];
    const char* fen = "rnb1kbnr/pppp1ppp/8/4p1q1/4P3/P4N2/1PPP1PPP/RNBQKB1R b KQkq - 0 3";
    ASSERT_TRUE(set_fen(s, fen));
    const int exact = enter(s, "h7h6", -INFINITE_SCORE, INFINITE_SCORE).best_score;
    ASSERT_GT(s.qnodes, 1u);
    for (int alpha : {exact - 300, exact - 1, exact, exact + 300}) {
        ASSERT_TRUE(set_fen(s, fen));
        const int score = enter(s, "h7h6", alpha, alpha + 1).best_score;
        EXPECT_EQ(s.qnodes, 1u) << "alpha " << alpha;
        EXPECT_EQ(score > alpha, exact > alpha) << "alpha " << alpha;
    }
    ASSERT_TRUE(set_fen(s, fen));
    EXPECT_EQ(enter(s, "h7h6", -INFINITE_SCORE, INFINITE_SCORE).best_score, exact);
    EXPECT_GT(s.qnodes, 1u);
}

}  // namespace
