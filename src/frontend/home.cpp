// The run folder: the folder of "tarnwel.ini", the personalities, the book, the bitbases and
// the log. A front end may start the engine in any folder. When the working directory holds
// no settings file, the engine looks in $TARNWEL_HOME, then beside its own program ("../run"
// from a build folder, "../share/tarnwel" when installed), and makes the first folder with
// one its working directory: every relative path of the settings file (log, book,
// personalities, bitbases) is then taken from there. The bench positions are found beside the
// program too.
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/frontend.h"
#include "platform/platform.h"

namespace {

constexpr const char* SETTINGS_FILE = "tarnwel.ini";
constexpr const char* HOME_VARIABLE = "TARNWEL_HOME";
// Beside the program: a build folder's sibling run/, and the installed data folder.
constexpr const char* BESIDE_PROGRAM[] = {"/../run", "/../share/tarnwel"};
// The bench positions: the build copies them beside the program, make install into the data
// folder.
constexpr const char* BENCH_BESIDE_PROGRAM[] = {"/bench.epd", "/../share/tarnwel/bench.epd"};
constexpr int PATH_SIZE = 4096;

// The working directory the engine was started in (front-end paths are relative to it).
char start_folder[PATH_SIZE] = "";

bool holds_settings(const std::string& folder) {
    return path_is_file((folder + "/" + SETTINGS_FILE).c_str());
}

}  // namespace

bool enter_run_folder() {
    if (!current_folder(start_folder, PATH_SIZE)) start_folder[0] = '\0';
    if (path_is_file(SETTINGS_FILE)) return true;

    std::string candidates[3];
    int count = 0;
    const char* home = std::getenv(HOME_VARIABLE);
    if (home && *home) candidates[count++] = home;
    char program[PATH_SIZE];
    if (executable_folder(program, PATH_SIZE)) {
        for (const char* beside : BESIDE_PROGRAM) candidates[count++] = std::string(program) + beside;
    }
    for (int i = 0; i < count; ++i) {
        if (holds_settings(candidates[i]) && change_folder(candidates[i].c_str())) return true;
    }
    return false;
}

std::string path_from_start_folder(const std::string& path) {
    if (path.empty() || path[0] == '/' || start_folder[0] == '\0') return path;
    return std::string(start_folder) + "/" + path;
}

std::string bench_file_path() {
    char program[PATH_SIZE];
    if (!executable_folder(program, PATH_SIZE)) return "";
    for (const char* beside : BENCH_BESIDE_PROGRAM) {
        const std::string path = std::string(program) + beside;
        if (path_is_file(path.c_str())) return path;
    }
    return "";
}
