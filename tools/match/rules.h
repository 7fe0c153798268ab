// The rules of the runner's games, on the engine's own position and move generator: legal
// moves, reading an engine's move in coordinate or algebraic notation, writing it back in
// both, and the end of a game by rule.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "position/position.h"

// How a game stands by the rules after a move.
enum class RuleStatus { ONGOING, CHECKMATE, STALEMATE, REPETITION, FIFTY_MOVES, NO_MATERIAL };

class Board {
public:
    Board();
    // False (position unchanged) on text the engine's FEN reader refuses.
    bool set_fen(const std::string& fen);
    int side_to_move() const { return state_->side; }
    int ply() const { return state_->history_len - state_->setup_len; }
    int men() const { return state_->men_total; }
    bool castling_rights() const { return state_->castling != 0; }
    const SearchState& state() const { return *state_; }

    std::vector<Move> legal_moves();
    // The legal move written as text: "e2e4", "e7e8q", "e7-e8=Q", "Nf3", "Nb1-d2", "exd5",
    // "O-O", "0-0". MOVE_NONE when the text names no legal move.
    Move parse_move(const std::string& text);
    // Long algebraic coordinates as the protocols send them ("e1g1" for castling).
    static std::string coordinates(Move m);
    // Standard algebraic notation with check and mate signs.
    std::string san(Move m);
    void play(Move m);
    RuleStatus status();

private:
    std::unique_ptr<SearchState> state_;
};

// The static tables of the position code, built once (safe to call from any thread).
void rules_init();
