/*
 * Supplies the table tests with their data and with a second, deliberately simple set of chess
 * rules to judge it by. On first use the tables are generated if files are missing, then loaded
 * into one set that lives until the program ends. Positions are plain lists of men; move
 * generation builds a new list for each move and drops those that leave the mover's king attacked.
 * A stored value is then checked by looking up the positions after each move and carrying the best
 * result back one ply. For that, codes become signed scores in which a larger number is better for
 * the side to move.
 */
#include "support.hpp"

#include <cstdlib>
#include <gtest/gtest.h>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace egbb_test {

using namespace egbb;

namespace {

// Looks for a file for each ending that dependency_order returns, not just for those listed.
// Presence is enough here; the contents are read later, in tables().
bool have_all_files(const std::string& dir) {
    for (const Material& m : dependency_order([] {
             std::vector<Material> v;
             for (const auto& e : test_endings()) v.push_back(*parse_material(e));
             return v;
         }()))
        if (!std::filesystem::exists(dir + "/" + table_file_name(m))) return false;
    return true;
}

// Score of a mate on the board; the distance in plies is taken off it. It must exceed any stored
// distance, or a long win would lose its sign.
constexpr int win_mark = 1000;

}  // namespace

std::vector<std::string> test_endings() {
    std::vector<std::string> out;
    std::string all = EGBB_TEST_ENDINGS, word;
    // The added space ends the last word, so no extra step is needed after the loop. Repeated
    // spaces give no empty names.
    for (char c : all + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            out.push_back(word);
            word.clear();
        }
    }
    return out;
}

const std::string& data_dir() {
    // The initialiser of a local static runs once, so later calls neither check the files nor
    // start the generator again. If it throws, the next call tries anew.
    static const std::string dir = [] {
        std::string d = EGBB_TEST_DATA_DIR;
        if (!have_all_files(d)) {
            std::ostringstream cmd;
            cmd << '"' << EGBB_GENERATOR << "\" -o \"" << d << '"';
            for (const auto& e : test_endings()) cmd << ' ' << e;
            cmd << " > /dev/null";
            if (std::system(cmd.str().c_str()) != 0) throw std::runtime_error("cannot generate test data");
        }
        return d;
    }();
    return dir;
}

const TableSet& tables() {
    static const TableSet set = [] {
        TableSet s;
        for (const auto& entry : std::filesystem::directory_iterator(data_dir())) {
            if (entry.path().extension() != ".egb") continue;
            // The file name without its extension names the ending, and the reader gets that
            // material to go with the file.
            auto m = parse_material(entry.path().stem().string());
            std::string error;
            auto t = read_table(entry.path().string(), *m, &error);
            if (!t) throw std::runtime_error(entry.path().string() + ": " + error);
            add_table(s, t);
        }
        return s;
    }();
    return set;
}

// The reference stays valid for the rest of the run because the set behind it is static. An ending
// without a table throws, so callers need no null test.
const Table& table(const std::string& ending) {
    const Table* t = find_table(tables(), material_key(*parse_material(ending)));
    if (!t) throw std::runtime_error("no table " + ending);
    return *t;
}

// Takes a file letter and a rank digit, counting from a1 = 0 to h8 = 63: "e4" gives 3 * 8 + 4 =
// 28. The name is not validated.
int square(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

namespace {

constexpr int rook_dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
constexpr int bishop_dirs[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
constexpr int knight_jumps[8][2] = {{1, 2}, {2, 1}, {-1, 2}, {-2, 1}, {1, -2}, {2, -1}, {-1, -2}, {-2, -1}};

// Returns an index into `b.men`, not a square, or -1 if the square is empty.
int man_at(const Board& b, int sq) {
    for (std::size_t i = 0; i < b.men.size(); ++i)
        if (b.men[i].sq == sq) return static_cast<int>(i);
    return -1;
}

// File and rank are tested apart because a square number hides wrapping: file 8 on rank 0 would
// come out as 8, which is a2.
bool on_board(int f, int r) { return f >= 0 && f < 8 && r >= 0 && r < 8; }

// Tells whether `m` bears on `target`, whatever stands there. Pawns count by their capture
// squares, not by their pushes.
bool attacks_square(const Board& b, const Man& m, int target) {
    int f = m.sq % 8, r = m.sq / 8, tf = target % 8, tr = target / 8;
    int df = tf - f, dr = tr - r;
    switch (m.type) {
        case king: return std::abs(df) <= 1 && std::abs(dr) <= 1 && (df || dr);
        // A product of 2 arises just from steps of 1 and 2, which is the knight's jump.
        case knight: return std::abs(df * dr) == 2;
        case pawn: return std::abs(df) == 1 && dr == (m.color == white ? 1 : -1);
        default: break;
    }
    // A target on the man's own square is neither straight nor diagonal, so it is rejected before
    // the walk below, which needs a direction.
    bool straight = (df == 0) != (dr == 0);
    bool diagonal = df != 0 && std::abs(df) == std::abs(dr);
    if (!((straight && m.type != bishop) || (diagonal && m.type != rook))) return false;
    int sf = (df > 0) - (df < 0), sr = (dr > 0) - (dr < 0);
    // Starts beside the man and stops before the target, so neither end counts as a blocker.
    for (int x = f + sf, y = r + sr; x != tf || y != tr; x += sf, y += sr)
        if (man_at(b, y * 8 + x) >= 0) return false;
    return true;
}

}  // namespace

// `b` must hold a king of `color`. The enemy king counts as an attacker too, which keeps kings
// from stepping next to each other.
bool king_in_check(const Board& b, int color) {
    int k = -1;
    for (const Man& m : b.men)
        if (m.type == king && m.color == color) k = m.sq;
    for (const Man& m : b.men)
        if (m.color != color && attacks_square(b, m, k)) return true;
    return false;
}

std::vector<CheckMove> legal_moves(const Board& b) {
    std::vector<CheckMove> out;
    // Builds the board after the move. `captured_sq` is separate from `to` because en passant
    // takes a pawn that is not on the target square; -1 matches no man.
    auto push = [&](std::size_t mover, int to, int promo, bool dbl, int captured_sq) {
        Board n;
        n.stm = b.stm ^ 1;
        for (std::size_t i = 0; i < b.men.size(); ++i) {
            if (b.men[i].sq == captured_sq && i != mover) continue;
            Man m = b.men[i];
            if (i == mover) {
                m.sq = to;
                if (promo) m.type = promo;
            }
            n.men.push_back(m);
        }
        // The square passed over is the midpoint: e2 to e4 is (12 + 28) / 2 = 20, e3. It is set
        // even when no enemy pawn can use it.
        if (dbl) n.ep = (b.men[mover].sq + to) / 2;
        // Testing the finished board covers pins, king steps into attack and lines opened by en
        // passant with one rule.
        if (!king_in_check(n, b.stm)) out.push_back({n, dbl});
    };
    for (std::size_t i = 0; i < b.men.size(); ++i) {
        const Man& m = b.men[i];
        if (m.color != b.stm) continue;
        int f = m.sq % 8, r = m.sq / 8;
        auto try_to = [&](int tf, int tr) {  // returns true if the square was empty
            if (!on_board(tf, tr)) return false;
            int t = tr * 8 + tf, o = man_at(b, t);
            if (o < 0) {
                push(i, t, 0, false, -1);
                return true;
            }
            if (b.men[static_cast<std::size_t>(o)].color != m.color && b.men[static_cast<std::size_t>(o)].type != king)
                push(i, t, 0, false, t);
            return false;
        };
        switch (m.type) {
            case king:
                for (int df = -1; df <= 1; ++df)
                    for (int dr = -1; dr <= 1; ++dr)
                        if (df || dr) try_to(f + df, r + dr);
                break;
            case knight:
                for (const auto& j : knight_jumps) try_to(f + j[0], r + j[1]);
                break;
            case pawn: {
                int dir = m.color == white ? 1 : -1, last = m.color == white ? 7 : 0;
                // A pawn reaching the last rank yields four moves, one per promotion piece, for
                // pushes and captures alike.
                auto pawn_to = [&](int t, int captured) {
                    if (t / 8 == last)
                        for (int p : {queen, rook, bishop, knight}) push(i, t, p, false, captured);
                    else
                        push(i, t, 0, false, captured);
                };
                int one = (r + dir) * 8 + f;
                // The double step sits inside this test because the square in between must be
                // empty as well.
                if (man_at(b, one) < 0) {
                    pawn_to(one, -1);
                    int two = one + 8 * dir;
                    if (r == (m.color == white ? 1 : 6) && man_at(b, two) < 0) push(i, two, 0, true, -1);
                }
                for (int df : {-1, 1}) {
                    if (!on_board(f + df, r + dir)) continue;
                    int t = (r + dir) * 8 + f + df, o = man_at(b, t);
                    if (o >= 0 && b.men[static_cast<std::size_t>(o)].color != m.color &&
                        b.men[static_cast<std::size_t>(o)].type != king)
                        pawn_to(t, t);
                    // The captured pawn stands one rank behind the target: White's e5 pawn taking
                    // on d6 (43) removes the man on 43 - 8 = 35, d5.
                    if (t == b.ep) push(i, t, 0, false, t - 8 * dir);
                }
                break;
            }
            default:
                for (int k = 0; k < 4; ++k) {
                    if (m.type != bishop)
                        for (int s = 1; try_to(f + s * rook_dirs[k][0], r + s * rook_dirs[k][1]); ++s) {
                        }
                    if (m.type != rook)
                        for (int s = 1; try_to(f + s * bishop_dirs[k][0], r + s * bishop_dirs[k][1]); ++s) {
                        }
                }
        }
    }
    return out;
}

// Negative means that no value is stored for the position. The en-passant square is not passed on,
// so boards with `ep` set go through board_score instead.
int lookup(const TableSet& set, const Board& b) {
    LoosePosition p;
    for (const Man& m : b.men) {
        p.color[p.count] = static_cast<std::uint8_t>(m.color);
        p.type[p.count] = static_cast<std::uint8_t>(m.type);
        p.sq[p.count] = static_cast<std::uint8_t>(m.sq);
        ++p.count;
    }
    p.stm = b.stm;
    return lookup_code(set, p);
}

// Quick wins rank highest and slow losses above quick ones: a win in 1 is 999, a loss in 2 is
// -998, mated now is -1000. Callers sort out code_illegal first, as it would pass for a draw or a
// distance.
int score_of_code(int c) {
    auto u = static_cast<std::uint8_t>(c);
    if (code_is_win(u)) return win_mark - code_plies(u);
    if (code_is_loss(u)) return code_plies(u) - win_mark;
    return 0;
}

int code_of_score(int s) { return s > 0 ? win_code(win_mark - s) : s < 0 ? loss_code(s + win_mark) : code_draw; }

namespace {
// Turns a score after a move into the mover's view, one ply further from mate. Mated now (-1000)
// becomes 999, a win in 1; a win in 1 (999) becomes -998, a loss in 2.
int back_one_ply(int s) { return s > 0 ? -s + 1 : s < 0 ? -s - 1 : 0; }
}  // namespace

// Without an en-passant right the table answers. Otherwise the moves are searched, and a double
// step among them recurses again; this ends because every such step uses up a pawn's home square.
int board_score(const TableSet& set, const Board& b) {
    if (b.ep < 0) {
        int c = lookup(set, b);
        return c < 0 || c == code_illegal ? no_score : score_of_code(c);
    }
    // With an en-passant right the value is the best over all moves.
    std::vector<CheckMove> moves = legal_moves(b);
    if (moves.empty()) return king_in_check(b, b.stm) ? -win_mark : 0;
    // Lower than any real score, so the first move replaces it.
    int best = -win_mark - 1;
    for (const CheckMove& mv : moves) {
        int s = board_score(set, mv.after);
        // One unknown successor makes the whole value unknown, since that move might be the best.
        if (s == no_score) return no_score;
        best = std::max(best, back_one_ply(s));
    }
    return best;
}

// Works out the value of `b` from its successors without reading the entry for `b` itself, which
// is what makes the comparison in check_board meaningful. Returns -1 if a successor has no score.
int minimax_code(const TableSet& set, const Board& b) {
    std::vector<CheckMove> moves = legal_moves(b);
    if (moves.empty()) return king_in_check(b, b.stm) ? loss_code(0) : code_draw;
    int best = -win_mark - 1;
    for (const CheckMove& mv : moves) {
        int s = board_score(set, mv.after);
        if (s == no_score) return -1;
        best = std::max(best, back_one_ply(s));
    }
    return code_of_score(best);
}

Board random_board(const Material& m, std::mt19937& rng) {
    Board b;
    b.stm = static_cast<int>(rng() & 1);
    // Men may share a square or leave an illegal check; check_board rejects such boards, so
    // callers draw again. Pawns get squares 8 to 55, ranks 2 to 7.
    for (int i = 0; i < m.count; ++i) {
        int sq = static_cast<int>(rng() % 64);
        if (m.type[i] == pawn) sq = 8 + static_cast<int>(rng() % 48);
        b.men.push_back({m.color[i], m.type[i], sq});
    }
    return b;
}

// Checks `b`; returns false if it is not a stored legal position.
bool check_board(const Board& b, long* failures) {
    int stored = lookup(tables(), b);
    if (stored < 0 || stored == code_illegal) return false;
    int expected = minimax_code(tables(), b);
    if (expected < 0) ADD_FAILURE() << "a successor ending is missing";
    // Counts each mismatch but prints only while the caller's running total is at most five.
    if (stored != expected && ++*failures <= 5) {
        std::ostringstream where;
        for (const Man& m : b.men) where << ' ' << m.color << '/' << m.type << '@' << m.sq;
        ADD_FAILURE() << "stm " << b.stm << where.str() << ": stored " << stored << ", one ply deeper " << expected;
    }
    return true;
}

// Checks both directions: an entry is code_illegal exactly when the side not to move is in check
// or the number is unused. Returns how many check marks there are, or -1 at the first
// disagreement.
long count_check_marks(const std::string& ending) {
    const Table& t = table(ending);
    const Material& m = t.ix.material;
    long illegal = 0;
    Board b;  // reused: this walks millions of positions
    for (int s = 0; s < 2; ++s)
        for (std::uint64_t i = 0; i < t.ix.size; ++i) {
            std::uint8_t sq[max_men];
            // A number is in use only if its placement encodes back to the same number. This
            // leaves out second numbers for one placement as well as those that decode to nothing.
            if (!decode_index(t.ix, i, sq) || encode_index(t.ix, sq) != i) {
                if (table_code(t, s, i) != code_illegal) {
                    ADD_FAILURE() << ending << ": unused number " << i << " holds a value";
                    return -1;
                }
                continue;
            }
            b.stm = s;
            b.men.clear();
            for (int k = 0; k < m.count; ++k) b.men.push_back({m.color[k], m.type[k], sq[k]});
            // `s ^ 1` is the side that has just moved; its king may not be left attacked.
            bool check = king_in_check(b, s ^ 1);
            if (check != (table_code(t, s, i) == code_illegal)) {
                ADD_FAILURE() << ending << " stm " << s << " index " << i << ": check " << check << ", code "
                              << int(table_code(t, s, i));
                return -1;
            }
            illegal += check;
        }
    return illegal;
}

}  // namespace egbb_test
