// Helpers for the tests: engine tables and positions in-process, and the real engine binary
// run in a temporary working directory with scripted standard input.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "position/position.h"

// Builds the static tables the position code needs and connects the layers as the engine's
// start-up does (idempotent).
void init_engine_tables();

// The public data collections beside the project ("../shared/data/" from the project root),
// ending in "/"; "" when they are not there (tests then skip with a message).
std::string shared_data_dir();

// The FEN text of a position (for feeding other programs).
std::string position_to_fen(const SearchState& s);

// The piece-placement field of a FEN from 64 cells, a1 = 0 to h8 = 63, each a piece letter or
// 0 for an empty square.
std::string placement_fen(const char cells[64]);

// Whether text holds needle, and how many times (overlapping matches count).
bool contains(const std::string& text, const std::string& needle);
int count_of(const std::string& text, const std::string& needle);

// A position in a heap-allocated search object (they are too large for the stack).
std::unique_ptr<SearchState> make_state(const char* fen = start_fen);

// A temporary working directory, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& text) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    void make_dir(const std::string& name) const;

private:
    std::string path_;
};

// A working directory prepared like run/: a "tarnwel.ini" with the given text and a log/
// folder (unless with_log is false).
std::unique_ptr<TempDir> engine_dir(const std::string& ini_text, bool with_log = true);

// The same with the project's default personality: "tarnwel.ini" loads it ("personality
// default"), then runs extra_ini.
std::unique_ptr<TempDir> default_engine_dir(const std::string& extra_ini = "");

// The whole content of a file ("" when it cannot be read).
std::string file_text(const std::string& path);

// The output without the bitbase loader's two lines, which its thread prints at a moment of
// its own ("EgbbProbe not Loaded!" and "loading_time = Ns").
std::string without_loader_lines(const std::string& output);

// The thinking lines of an output (xboard's post format): lines that start with a depth and
// hold four numbers, the line after two blanks.
std::vector<std::string> thinking_lines(const std::string& output);

// What one run of the engine's bench printed: the node count of each "Position N: ..." line,
// and its closing lines "Nodes/second: R" and "Nodes searched: N" (-1 when missing).
struct BenchReport {
    std::vector<long long> position_nodes;
    long long nodes_per_second = -1;   // only when it is the line before "Nodes searched"
    long long nodes_searched = -1;
};
// Every bench in the output, in order; each ends at its "Nodes searched:" line.
std::vector<BenchReport> parse_benches(const std::string& output);

struct EngineRun {
    // Standard output without the bitbase loader's lines: the loader prints from its own
    // thread, so its lines can fall anywhere between the replies under load.
    std::string output;
    std::string raw;   // everything written to standard output, as it came
    int exit_code = -1;
    bool timed_out = false;
};

// Runs the engine binary in dir with the given standard input (closed afterwards) and waits.
EngineRun run_engine(const TempDir& dir, const std::string& input,
                     const std::vector<std::string>& args = {}, int timeout_ms = 20000);

// An engine process driven line by line.
class EngineProcess {
public:
    // Runs the engine binary, or `program` when given (another engine, for games).
    EngineProcess(const TempDir& dir, const std::vector<std::string>& args = {},
                  const std::string& program = TARNWEL_BINARY);
    ~EngineProcess();
    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    void send(const std::string& text);   // writes text as is (add "\n" yourself)
    // Reads until `needle` appears in the output after position `from` (default: after the
    // last match). Returns true when found within timeout_ms.
    bool wait_for(const std::string& needle, int timeout_ms = 20000);
    // Reads the next complete output line after the last one taken (without its newline).
    // False when none arrives within timeout_ms or the output has ended.
    bool next_line(std::string& line, int timeout_ms = 20000);
    bool running();
    // Output received since the last wait_for match, and all output so far.
    std::string since_last_match() const { return output_.substr(mark_); }
    const std::string& output() const { return output_; }
    void close_input();
    // Waits for exit; returns the exit code, or -1 on timeout (the process is then killed).
    int wait_exit(int timeout_ms = 20000);

private:
    bool pump(int timeout_ms);
    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string output_;
    size_t mark_ = 0;
    size_t line_mark_ = 0;
    bool exited_ = false;
    int exit_code_ = -1;
};
