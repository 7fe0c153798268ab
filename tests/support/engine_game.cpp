/*
 * Takes an engine through its handshake and then picks replies out of its output. Lines that do
 * not match are passed over. The line reader has its own mark, so it begins with the start-up
 * text, not after "feature done=1".
 */
#include "support/engine_game.h"

namespace engine_game {

XboardEngine::XboardEngine(const TempDir& dir, int move_timeout)
    : process(std::make_unique<EngineProcess>(dir)), move_timeout_ms(move_timeout) {
    process->send("xboard\nprotover 2\n");
    ready = process->wait_for("feature done=1", 30000);
    startup = process->output();
}

std::string XboardEngine::line_starting(const std::string& prefix) {
    std::string line;
    while (process->next_line(line, move_timeout_ms))
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return "";
}

std::string XboardEngine::next_move(bool& game_over) {
    std::string line;
    // The time limit starts afresh with each line read.
    while (process->next_line(line, move_timeout_ms)) {
        if (line.rfind("move ", 0) == 0) return line.substr(5);
        if (line.rfind("1-0 ", 0) == 0 || line.rfind("0-1 ", 0) == 0 ||
            line.rfind("1/2-1/2 ", 0) == 0) {
            game_over = true;
            return "";
        }
        if (line == "no moves" || line.rfind("Illegal move", 0) == 0 ||
            line.rfind("Error (", 0) == 0)
            return "";
    }
    return "";
}

int XboardEngine::quit() {
    send("quit");
    return process->wait_exit(10000);
}

}  // namespace engine_game
