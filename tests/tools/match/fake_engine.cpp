// A tiny engine for the runner's tests: it speaks xboard or UCI, plays the first legal move
// at once, and breaks its game on purpose at its N-th move of every game:
//   fake_engine xboard|uci [illegal|late|crash|hang|claim|resign|refuse|ahead|resign-some] [N]
// late: moves 300 ms after its clock ran out; hang: stops answering; claim: claims a win it
// does not have; refuse: answers the opponent's move with "Illegal move". Two modes do not
// break a game: ahead reports White 5 pawns up in every search; resign-some resigns at its
// N-th move in two games of every three (the first two of each three it plays); late-result
// has no ping and answers "new" with a result line, as an engine does that announces the
// end of the last game late.
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rules.h"

namespace {

constexpr int LATE_MS = 300;

struct Fake {
    bool uci = false;
    std::string failure;
    int fail_at = 1;
    Board board;
    int own_moves = 0;
    int games = 0;   // games begun, counted from 1
    long clock_ms = 0;
    bool forced = true;

    void say(const std::string& line) { std::cout << line << std::endl; }

    // The engine's turn: play, or break the game as asked.
    void move() {
        ++own_moves;
        if (failure == "resign-some" && own_moves == fail_at && games % 3 != 0) return say("resign");
        if (own_moves == fail_at) {
            if (failure == "crash") std::exit(3);
            if (failure == "hang") {
                for (;;) pause();
            }
            if (failure == "claim") return say(board.side_to_move() == WHITE ? "1-0 {White mates}" : "0-1 {Black mates}");
            if (failure == "resign") return say("resign");
            if (failure == "illegal") return say(uci ? "bestmove a1a1" : "move a1a1");
            if (failure == "late") std::this_thread::sleep_for(std::chrono::milliseconds(clock_ms + LATE_MS));
        }
        const Move m = board.legal_moves().front();
        const std::string text = Board::coordinates(m);
        board.play(m);
        const int score = failure != "ahead" ? 0 : board.side_to_move() == WHITE ? -500 : 500;
        say(uci ? "info depth 1 score cp " + std::to_string(score)
                : "1 " + std::to_string(score) + " 0 1 " + text);
        say(uci ? "bestmove " + text : "move " + text);
    }

    void xboard(const std::string& line, std::stringstream& words, const std::string& command) {
        if (command == "protover") {
            const std::string ping = failure == "late-result" ? "0" : "1";
            say("feature setboard=1 usermove=1 ping=" + ping + " myname=\"Fake\" done=1");
        } else if (command == "new") {
            if (failure == "late-result") say("1/2-1/2 {Draw by repetition}");
            board.set_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
            own_moves = 0;
            ++games;
            forced = false;
        } else if (command == "force") {
            forced = true;
        } else if (command == "setboard") {
            board.set_fen(line.substr(9));
            own_moves = 0;
        } else if (command == "ping") {
            std::string n;
            words >> n;
            say("pong " + n);
        } else if (command == "time") {
            words >> clock_ms;
            clock_ms *= 10;
        } else if (command == "go") {
            forced = false;
            move();
        } else if (command == "usermove") {
            std::string text;
            words >> text;
            if (failure == "refuse" && own_moves + 1 == fail_at) return say("Illegal move: " + text);
            board.play(board.parse_move(text));
            if (!forced) move();
        }
    }

    void uci_line(std::stringstream& words, const std::string& command) {
        if (command == "uci") {
            say("id name Fake");
            say("uciok");
        } else if (command == "isready") {
            say("readyok");
        } else if (command == "ucinewgame") {
            own_moves = 0;
            ++games;
        } else if (command == "position") {
            std::string word, fen;
            words >> word;
            if (word == "fen") {
                while (words >> word && word != "moves") fen += word + " ";
            } else {
                fen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";
                words >> word;
            }
            board.set_fen(fen);
            while (words >> word) board.play(board.parse_move(word));
        } else if (command == "go") {
            std::string key;
            const bool white = board.side_to_move() == WHITE;
            for (long value; words >> key >> value;) {
                if (key == (white ? "wtime" : "btime")) clock_ms = value;
            }
            move();
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    Fake fake;
    fake.uci = argc > 1 && std::string(argv[1]) == "uci";
    fake.failure = argc > 2 ? argv[2] : "";
    fake.fail_at = argc > 3 ? std::atoi(argv[3]) : 1;
    for (std::string line; std::getline(std::cin, line);) {
        std::stringstream words(line);
        std::string command;
        words >> command;
        if (command == "quit") break;
        if (fake.uci) fake.uci_line(words, command);
        else fake.xboard(line, words, command);
    }
    return 0;
}
