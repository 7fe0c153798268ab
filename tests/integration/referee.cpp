/*
 * Runs a chess game between two engine processes speaking the xboard protocol, with a board of its
 * own deciding which moves are legal. An engine is started, taken through the handshake by
 * prepare, then handed to play, which waits for the mover's text, turns it into coordinates, finds
 * it among the generated moves, makes it on the board and passes it to the opponent. The board's
 * side to move picks the player for each ply, so board and engines must hold the same position
 * when play begins. Lines read from an engine go into its transcript, which failure messages
 * quote.
 */
#include "integration/referee.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "frontend/frontend.h"
#include "movegen/movegen.h"

namespace {

constexpr const char* FAIRYMAX = "/usr/games/fairymax";

// Steady clock, so a change of the system time cannot stretch or cut a deadline or a measured
// move.
int64_t wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool is_refusal(const std::string& line) {
    return line.rfind("Illegal move", 0) == 0 || line.rfind("Error (", 0) == 0;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

void Player::send(const std::string& line) { process->send(line + "\n"); }

// The deadline covers the whole wait, so thinking output does not extend it. A refusal or
// resignation only sets its flag and reading goes on; an empty return means no move came.
std::string Player::wait_move(int timeout_ms, bool& refused, bool& resigned) {
    const int64_t deadline = wall_ms() + timeout_ms;
    std::string line;
    for (;;) {
        const int64_t left = deadline - wall_ms();
        if (left <= 0 || !process->next_line(line, int(left))) return "";
        transcript.push_back(line);
        if (is_refusal(line)) refused = true;
        if (line == "resign" || line.find(" resign") != std::string::npos) resigned = true;
        if (line.rfind("move ", 0) == 0) return line.substr(5);
    }
}

// Lines passed over on the way are consumed, so a refusal among them is not seen by a later
// refused_within.
bool Player::wait_line(const std::string& needle, int timeout_ms) {
    const int64_t deadline = wall_ms() + timeout_ms;
    std::string line;
    for (;;) {
        const int64_t left = deadline - wall_ms();
        if (left <= 0 || !process->next_line(line, int(left))) return false;
        transcript.push_back(line);
        if (line.find(needle) != std::string::npos) return true;
    }
}

// The wait starts afresh after each line: wait_ms is the length of silence that ends the check,
// not its total time.
bool Player::refused_within(int wait_ms) {
    bool refused = false;
    std::string line;
    while (process->next_line(line, wait_ms)) {
        transcript.push_back(line);
        if (is_refusal(line)) refused = true;
    }
    return refused;
}

std::string Player::tail(int lines) const {
    std::string out;
    const int from = int(transcript.size()) > lines ? int(transcript.size()) - lines : 0;
    for (int i = from; i < int(transcript.size()); ++i) out += "  " + transcript[i] + "\n";
    return name + " said:\n" + out;
}

// The settings and the personality file are written before the process starts in that directory.
std::unique_ptr<Player> start_tarnwel(const std::string& extra_ini) {
    auto p = std::make_unique<Player>();
    p->name = "Tarnwel";
    p->tarnwel = true;
    p->dir = engine_dir("personality default\nht 16\n" + extra_ini);
    p->dir->make_dir("personality");
    p->dir->write("personality/default.per",
                  read_file(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per"));
    p->process = std::make_unique<EngineProcess>(*p->dir);
    return p;
}

std::unique_ptr<Player> start_fairymax() {
    auto p = std::make_unique<Player>();
    p->name = "Fairy-Max";
    p->dir = std::make_unique<TempDir>();
    p->process = std::make_unique<EngineProcess>(*p->dir, std::vector<std::string>{}, FAIRYMAX);
    return p;
}

void prepare(Player& p, const std::string& clock_commands) {
    p.send("xboard");
    p.send("protover 2");
    p.wait_line("done=1", 30000);
    p.send("new");
    // Turns pondering off; Tarnwel's pondering is left to its settings.
    if (!p.tarnwel) p.send("easy");
    std::stringstream ss(clock_commands);
    for (std::string line; std::getline(ss, line);) p.send(line);
}

// Reduces long algebraic text to bare coordinates: "Ng1-f3" gives "g1f3" and "e7xd8=Q+" gives
// "e7d8q".
std::string to_coordinates(const std::string& text) {
    std::string out;
    size_t i = 0;
    // Only a capital is a piece letter, so the b of "b2b4" stays.
    if (!text.empty() && std::string("KQRBN").find(text[0]) != std::string::npos) i = 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-' || c == 'x' || c == '=' || c == '+' || c == '#') continue;
        out += char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Returns 0 when the text is too short or matches no legal move.
Move find_legal_move(SearchState& s, const std::string& coordinates) {
    if (coordinates.size() < 4) return 0;
    // Squares are rank * 16 + file: e2 is 1 * 16 + 4 = 20.
    const int from = (coordinates[1] - '1') * 16 + (coordinates[0] - 'a');
    const int to = (coordinates[3] - '1') * 16 + (coordinates[2] - 'a');
    int promotion_kind = 0;
    if (coordinates.size() >= 5) {
        // Relies on the kinds running queen, rook, bishop, knight upwards from QUEEN.
        const size_t k = std::string("qrbn").find(coordinates[4]);
        if (k != std::string::npos) promotion_kind = int(k) + QUEEN;
    }
    s.frame->move_count = 0;
    generate_all(s);
    for (int i = 0; i < s.frame->move_count; ++i) {
        const Move m = s.frame->moves[i];
        if (move_from(m) != from || move_to(m) != to) continue;
        const int promo = move_promotion(m);
        if ((promo ? code_kind[promo] : 0) != promotion_kind) continue;
        make_move(s, m);
        // make_move has switched sides, so s.side is now the opponent and the king tested is the
        // mover's.
        const bool legal = !square_attacked(s, s.side, king_square(s, s.other_side));
        unmake_move(s);
        if (legal) return m;
    }
    return 0;
}

// Reads only the piece placement of the FEN. Edit mode enters White's pieces first and "c"
// switches colour, so Black's are held back until then. "r4rk1" gives Ra8, then the 4 skips to the
// f-file for Rf8 and Kg8.
void fairymax_setup(Player& p, const std::string& fen) {
    p.send("new");
    p.send("force");
    p.send("edit");
    p.send("#");
    std::vector<std::string> black;
    int rank = 7, file = 0;
    for (const char c : fen) {
        if (c == ' ') break;
        if (c == '/') {
            --rank;
            file = 0;
        } else if (c >= '1' && c <= '8') {
            file += c - '0';
        } else {
            std::string square{char('a' + file), char('1' + rank)};
            if (std::isupper(static_cast<unsigned char>(c))) {
                p.send(std::string(1, c) + square);
            } else {
                black.push_back(std::string(1, char(std::toupper(c))) + square);
            }
            ++file;
        }
    }
    p.send("c");
    for (const auto& piece : black) p.send(piece);
    p.send(".");
}

GameRecord play(Player& white, Player& black, SearchState& board, const GameOptions& options) {
    GameRecord record;
    auto fail = [&record](const std::string& why) {
        record.failed = true;
        record.failure = why;
        return record;
    };
    auto clock_lines = [&options](Player& to_move, Player& other) {
        if (!options.send_clock || options.fixed_move_ms) return;
        // The protocol counts in centiseconds, and "time" is the receiver's own clock: 60000 ms is
        // sent as 6000.
        to_move.send("time " + std::to_string(to_move.clock_ms / 10));
        to_move.send("otim " + std::to_string(other.clock_ms / 10));
    };

    Player* players[2] = {&white, &black};
    {
        Player& first = *players[board.side];
        clock_lines(first, *players[1 - board.side]);
        first.send("go");
        first.needs_go = false;
    }
    for (int ply = 0;; ++ply) {
        Player& mover = *players[board.side];
        Player& other = *players[1 - board.side];
        const int budget = options.fixed_move_ms ? options.fixed_move_ms : mover.clock_ms;
        const int64_t started = wall_ms();
        bool refused = false, resigned = false;
        // The margin lets a late move still be read; in a clock game it is then failed below for
        // overstepping, with the exact excess.
        const std::string text = mover.wait_move(budget + options.move_margin_ms, refused, resigned);
        const int elapsed = int(wall_ms() - started);
        if (refused) return fail(mover.name + " refused a move or command\n" + mover.tail());
        if (text.empty()) {
            if (resigned) {
                record.end = mover.name + " resigns";
                return record;
            }
            return fail(mover.name + (mover.process->running() ? " lost on time" : " died") +
                        " after " + std::to_string(elapsed) + " ms\n" + mover.tail());
        }
        if (!options.fixed_move_ms) {
            // The increment is added only after the check, so it cannot rescue an overstepped
            // clock: 1000 ms left, 900 used and 100 added leaves 200.
            mover.clock_ms -= elapsed;
            if (mover.clock_ms < 0) {
                return fail(mover.name + " overstepped its clock by " +
                            std::to_string(-mover.clock_ms) + " ms\n" + mover.tail());
            }
            mover.clock_ms += options.increment_ms;
        } else if (elapsed > options.fixed_move_ms + options.move_margin_ms) {
            return fail(mover.name + " took " + std::to_string(elapsed) + " ms\n" + mover.tail());
        }
        const std::string coordinates = to_coordinates(text);
        const Move m = find_legal_move(board, coordinates);
        if (!m) return fail(mover.name + " played the illegal move " + text + "\n" + mover.tail());
        make_move(board, m);
        record.moves.push_back(coordinates);
        if (mover.tarnwel) ++record.tarnwel_moves;

        const int result = check_game_result(board);
        // Counts plies made in this call: with stop_after 12 the game stops after the twelfth
        // move. A negative value disables the stop.
        const bool stop_here = options.stop_after >= 0 && ply + 1 >= options.stop_after;
        const bool over = result != 0 || resigned || ply + 1 >= options.max_plies;
        // The other engine must accept the move; when the game goes on it answers it.
        if (stop_here || over) other.send("force");
        clock_lines(other, mover);
        other.send(coordinates);
        // The first "go" sets an engine playing the side to move; after that it answers incoming
        // moves by itself, so it is sent once.
        if (other.needs_go && !stop_here && !over) {
            other.send("go");
            other.needs_go = false;
        }
        if (over || stop_here) {
            // No further wait_move follows to notice a refusal of the last move, so it is checked
            // here. In a continuing game the next ply's wait does that.
            if (other.refused_within(300)) {
                return fail(other.name + " refused " + coordinates + "\n" + other.tail());
            }
            // A result on the board takes precedence over a resignation, and that over the ply
            // limit.
            record.end = result ? "result " + std::to_string(result)
                         : resigned ? mover.name + " resigns"
                         : over ? "ply limit" : "stopped";
            return record;
        }
    }
}
