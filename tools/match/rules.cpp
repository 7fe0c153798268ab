/*
 * Wraps one engine position per Board and answers the runner's questions about it: which moves are
 * legal, how a move is read or written, and whether the game is over. Nearly everything goes
 * through legal_moves(), which has the engine's generator fill the current frame and copies the
 * result out. Text is matched against those moves first as coordinates and then as algebraic
 * notation. Writing algebraic notation plays the move on the shared state for a moment and takes
 * it back, so a Board must not be used by two threads at once.
 */
#include "rules.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "movegen/movegen.h"
#include "san.h"

namespace {

// Indexed by kind minus QUEEN, so the order has to follow the kind numbers; san() relies on the
// same order.
constexpr const char* PROMOTION_LETTERS = "qrbn";   // kinds QUEEN .. KNIGHT

std::string square_name(int sq) {
    char text[3];
    square_to_string(sq, text);
    return text;
}

// A step along a rank or file flips this parity and a diagonal step keeps it, so a bishop never
// changes class.
bool light_square(int sq) { return (file_of(sq) + rank_of(sq)) % 2 != 0; }

}  // namespace

void rules_init() {
    static std::once_flag once;
    std::call_once(once, [] { init_delta_table(); });
}

Board::Board() : state_(std::make_unique<SearchState>()) {
    rules_init();
    ::set_fen(*state_, start_fen);
}

bool Board::set_fen(const std::string& fen) { return ::set_fen(*state_, fen.c_str()); }

std::vector<Move> Board::legal_moves() {
    SearchState& s = *state_;
    // The count starts from zero on each call because san() and parse_move() may ask again in the
    // same position.
    s.frame->move_count = 0;
    generate_legal(s);
    return std::vector<Move>(s.frame->moves, s.frame->moves + s.frame->move_count);
}

std::string Board::coordinates(Move m) {
    std::string text = square_name(move_from(m)) + square_name(move_to(m));
    if (move_promotion(m)) text += PROMOTION_LETTERS[code_kind[move_promotion(m)] - QUEEN];
    return text;
}

std::string Board::san(Move m) {
    std::string text;
    const int kind = code_kind[move_piece(m)];
    if (move_is_castle(m)) {
        text = file_of(move_to(m)) == 6 ? "O-O" : "O-O-O";
    } else if (kind == PAWN) {
        if (move_captured(m)) text = std::string(1, char('a' + file_of(move_from(m)))) + "x";
        text += square_name(move_to(m));
        if (move_promotion(m)) text += std::string("=") + "QRBN"[code_kind[move_promotion(m)] - QUEEN];
    } else {
        text = piece_letters[kind];
        // Another piece of the kind that can reach the square: name the file, else the rank,
        // else both.
        bool ambiguous = false, same_file = false, same_rank = false;
        // Only legal moves count, so a pinned twin adds no letter. Knights on b1 and f3 that both
        // reach d2 give "Nbd2"; on b1 and b3 they share the file and give "N1d2".
        for (Move other : legal_moves()) {
            if (other == m || move_to(other) != move_to(m) || move_piece(other) != move_piece(m))
                continue;
            ambiguous = true;
            same_file |= file_of(move_from(other)) == file_of(move_from(m));
            same_rank |= rank_of(move_from(other)) == rank_of(move_from(m));
        }
        const std::string from = square_name(move_from(m));
        if (ambiguous) text += !same_file ? from.substr(0, 1) : !same_rank ? from.substr(1) : from;
        if (move_captured(m)) text += "x";
        text += square_name(move_to(m));
    }
    make_move(*state_, m);
    if (in_check(*state_)) text += legal_moves().empty() ? "#" : "+";
    unmake_move(*state_);
    return text;
}

Move Board::parse_move(const std::string& text) {
    // Coordinates as the protocols send them ("e7e8q", "e1g1" for castling), then any
    // algebraic notation: "Nf3", "exd5", "O-O", "e8=Q", "Nb1-d2", "e2-e4".
    // Long algebraic notation may name the piece ("Ke1-g1", "Nb1xd2"): the squares decide.
    std::string squares;
    // Only capitals are dropped, so the b of "b7b8q" stays.
    const size_t skip = text.size() >= 5 && std::strchr("KQRBN", text[0]) ? 1 : 0;
    for (size_t i = skip; i < text.size(); ++i) {
        if (!std::strchr("-x=+#", text[i])) squares += char(std::tolower(static_cast<unsigned char>(text[i])));
    }
    for (Move m : legal_moves()) {
        if (coordinates(m) == squares) return m;
    }
    SanStatus status = SAN_OK;
    // The untouched text is passed on, since case tells "Bxc3" from "bxc3".
    return parse_san(*state_, text.c_str(), status);
}

void Board::play(Move m) { make_move(*state_, m); }

RuleStatus Board::status() {
    SearchState& s = *state_;
    // Mate is tested before the draws, so a mating move that also completes fifty moves still
    // wins.
    if (legal_moves().empty()) return in_check(s) ? RuleStatus::CHECKMATE : RuleStatus::STALEMATE;
    // Two earlier occurrences and the present one make three.
    if (earlier_occurrences(s, 2) >= 2) return RuleStatus::REPETITION;
    if (fifty_moves_played(s)) return RuleStatus::FIFTY_MOVES;

    // No pawn, rook or queen, and the minor pieces cannot mate: at most one, or bishops only,
    // all on squares of one colour.
    for (int code : {WP, BP, WR, BR, WQ, BQ}) {
        if (s.piece_count[code]) return RuleStatus::ONGOING;
    }
    if (s.piece_count[WN] + s.piece_count[BN] + s.piece_count[WB] + s.piece_count[BB] <= 1)
        return RuleStatus::NO_MATERIAL;
    if (s.piece_count[WN] + s.piece_count[BN]) return RuleStatus::ONGOING;
    // Bit 1 stands for light squares and bit 2 for dark, so 3 means both; bishops on c1 and f8 set
    // the same bit.
    int colours = 0;
    for (int code : {WB, BB}) {
        for (const PieceNode* p = s.piece_list[code]; p; p = p->next)
            colours |= light_square(p->square) ? 1 : 2;
    }
    return colours == 3 ? RuleStatus::ONGOING : RuleStatus::NO_MATERIAL;
}
