/*
 * Turns an opening file into start positions with optional move lists and appends them to the
 * caller's vector. Text files go line by line through fen_of_record, while PGN files go through
 * the lexer's token stream, where one Opening is filled and then closed by a result, a later tag
 * or the end of the file. No position or move is checked for legality here.
 */
#include "openings.h"

#include <cstdio>

#include <cctype>
#include <fstream>
#include <sstream>

#include "pgn_lexer.h"

namespace {

// An EPD record has four fields and operations; the engine's reader wants the clocks too.
std::string fen_of_record(const std::string& line) {
    std::stringstream ss(line);
    std::vector<std::string> fields;
    // Reading stops at six fields, so the remaining EPD operations are ignored. With "bm e4;"
    // after the four position fields, field 4 is not a digit and the clocks become "0 1"; a FEN
    // ending in "3 12" keeps its own.
    for (std::string w; fields.size() < 6 && ss >> w;) fields.push_back(w);
    if (fields.size() < 4) return "";
    const bool clocks = fields.size() == 6 && std::isdigit(static_cast<unsigned char>(fields[4][0])) &&
                        std::isdigit(static_cast<unsigned char>(fields[5][0]));
    std::string fen = fields[0] + " " + fields[1] + " " + fields[2] + " " + fields[3];
    return fen + (clocks ? " " + fields[4] + " " + fields[5] : " 0 1");
}

}  // namespace

bool load_openings(const std::string& path, int plies, std::vector<Opening>& out,
                   std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // The comparison is case-sensitive, so a name ending in ".PGN" is read as one record a line.
    const bool pgn = path.size() > 4 && path.substr(path.size() - 4) == ".pgn";
    std::string line;
    if (!pgn) {
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            const std::string fen = fen_of_record(line);
            if (!fen.empty()) out.push_back(Opening{fen, {}});
        }
    } else {
        // Tags, then moves up to the result; a tag after moves begins the next game.
        in.close();
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            error = "cannot read " + path;
            return false;
        }
        PgnLexer lexer;
        lexer_open_file(lexer, file);
        Opening current;
        bool has_moves = false;
        auto finish_game = [&] {
            // Without moves or a FEN there is nothing to store, which makes a second call after a
            // result harmless.
            if (has_moves || !current.fen.empty()) out.push_back(current);
            current = Opening{};
            has_moves = false;
        };
        for (PgnToken token; lexer_next(lexer, token), token.type != TOKEN_END;) {
            if (token.type == TOKEN_TAG) {
                if (has_moves) finish_game();
                if (token.name == "FEN") current.fen = token.value;
            } else if (token.type == TOKEN_MOVE) {
                // Set even for moves beyond the limit, so with plies 0 a game still counts and
                // yields its bare start position.
                has_moves = true;
                if (int(current.moves.size()) < plies) current.moves.push_back(token.text);
            } else if (token.type == TOKEN_RESULT) {
                finish_game();
            }
        }
        // Keeps a last game that has no result token.
        finish_game();
        std::fclose(file);
    }
    if (out.empty()) {
        error = "no opening in " + path;
        return false;
    }
    return true;
}
