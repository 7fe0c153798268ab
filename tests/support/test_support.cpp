/*
 * Sets up positions inside the test process and runs the engine as a child process behind two
 * pipes. What the child prints collects in output_ through pump, the one place that reads the
 * pipe. wait_for and next_line search that text with separate marks, so neither uses up what the
 * other has yet to see. run_engine puts a scripted run in order: send, close the input, wait for
 * the exit, then take the output.
 */
#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "eval/eval.h"
#include "frontend/frontend.h"
#include "search/search.h"

namespace fs = std::filesystem;

void init_engine_tables() {
    static bool done = false;
    if (done) return;
    done = true;
    init_delta_table();
    init_psq_table();
    hash_set_defaults();
    search_connect(check_input);
}

std::unique_ptr<SearchState> make_state(const char* fen) {
    init_engine_tables();
    auto s = std::make_unique<SearchState>();
    if (!set_fen(*s, fen)) throw std::runtime_error(std::string("bad test FEN: ") + fen);
    return s;
}

bool contains(const std::string& text, const std::string& needle) {
    return text.find(needle) != std::string::npos;
}

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    // Stepping one character on, not a whole needle, finds overlaps: "aa" occurs twice in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

std::string placement_fen(const char cells[64]) {
    std::string fen;
    // A FEN starts with rank 8 while the cells start at a1, so the ranks run downwards. A lone
    // pawn on e4 is cell 28 and gives "4P3" for its rank.
    for (int rank = 7; rank >= 0; --rank) {
        int empty = 0;
        for (int file = 0; file < 8; ++file) {
            const char c = cells[rank * 8 + file];
            if (!c) {
                ++empty;
                continue;
            }
            if (empty) fen += char('0' + empty);
            empty = 0;
            fen += c;
        }
        if (empty) fen += char('0' + empty);
        if (rank) fen += '/';
    }
    return fen;
}

std::string position_to_fen(const SearchState& s) {
    char cells[64] = {};
    for (int sq = 0; sq < 64; ++sq) {
        // The board has 16 squares to a rank, so cell 28 (e4) is read from index 3 * 16 + 4 = 52.
        const int code = s.board[(sq / 8) * 16 + sq % 8];
        if (code != EMPTY) cells[sq] = piece_letters[code];
    }
    std::string fen = placement_fen(cells);
    fen += s.side == WHITE ? " w " : " b ";
    std::string rights;
    for (int i = 0; i < 4; ++i) {
        if (s.castling & (1 << i)) rights += "KQkq"[i];
    }
    fen += rights.empty() ? "-" : rights;
    fen += ' ';
    // 0 can mean "none" because it is the index of a1, which is never an en-passant square. 0x53
    // gives file 3 and rank index 5, written "d6".
    if (s.ep_square) {
        fen += char('a' + (s.ep_square & 7));
        fen += char('1' + (s.ep_square >> 4));
    } else {
        fen += '-';
    }
    // Two plies make a move: a history_len of 0 or 1 gives move 1, and 2 gives move 2.
    fen += ' ' + std::to_string(s.halfmove_clock) + ' ' + std::to_string(s.history_len / 2 + 1);
    return fen;
}

std::string shared_data_dir() {
    std::vector<std::string> candidates;
    // The first candidate that is a directory wins, so the variable overrides the other two, but
    // is passed over when it names no directory.
    if (const char* env = std::getenv("TARNWEL_SHARED_DATA")) candidates.push_back(env);
    candidates.push_back(std::string(TARNWEL_SOURCE_DIR) + "/../shared/data");
    candidates.push_back("/work/shared/data");
    for (const std::string& dir : candidates) {
        if (fs::is_directory(dir)) return dir + "/";
    }
    return "";
}

std::vector<std::string> thinking_lines(const std::string& output) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        int depth = 0, score = 0, centis = 0;
        long long nodes = 0;
        // Four numbers alone are not enough: "12 35 104 2500 e4" is rejected for want of two
        // blanks in a row, which may stand anywhere in the line.
        if (std::sscanf(line.c_str(), "%d %d %d %lld ", &depth, &score, &centis, &nodes) == 4 &&
            line.find("  ") != std::string::npos)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string without_loader_lines(const std::string& output) {
    std::string out;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // The newline stays part of the line, so kept text is copied byte for byte and an
        // unfinished last line gains no newline.
        end = end == std::string::npos ? output.size() : end + 1;
        const std::string line = output.substr(start, end - start);
        if (line.rfind("EgbbProbe not Loaded!", 0) != 0 && line.rfind("loading_time = ", 0) != 0) {
            out += line;
        }
        start = end;
    }
    return out;
}

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tarnwel-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place and needs a writable, null-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    // With an error code remove_all reports failure without a filesystem exception, which must not
    // leave a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const {
    std::ofstream out(file(name), std::ios::binary);
    out << text;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string TempDir::read(const std::string& name) const { return file_text(file(name)); }

bool TempDir::exists(const std::string& name) const { return fs::exists(file(name)); }

void TempDir::make_dir(const std::string& name) const { fs::create_directories(file(name)); }

std::unique_ptr<TempDir> engine_dir(const std::string& ini_text, bool with_log) {
    auto dir = std::make_unique<TempDir>();
    dir->write("tarnwel.ini", ini_text);
    if (with_log) dir->make_dir("log");
    return dir;
}

std::unique_ptr<TempDir> default_engine_dir(const std::string& extra_ini) {
    auto dir = engine_dir("personality default\n" + extra_ini);
    dir->make_dir("personality");
    dir->write("personality/default.per",
               file_text(std::string(TARNWEL_SOURCE_DIR) + "/run/personality/default.per"));
    return dir;
}

namespace {

int64_t clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

EngineProcess::EngineProcess(const TempDir& dir, const std::vector<std::string>& args,
                             const std::string& program) {
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        // Standard error shares the pipe, so output_ holds both streams in the order they were
        // written.
        dup2(out_pipe[1], 2);
        // The copies on 0, 1 and 2 are enough. If the child kept in_pipe[1], it would hold its own
        // input open and never see the end of it.
        close(in_pipe[0]);
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        // _exit skips the exit handlers and stream buffers inherited from the test process. Code
        // 126 means the folder could not be entered, 127 that the program could not be started.
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent drops the child's ends. While it held out_pipe[1], reading could never report the
    // end of the output.
    close(in_pipe[0]);
    close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    // Writing to an engine that has ended then fails with an error instead of killing the test
    // process. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
}

EngineProcess::~EngineProcess() {
    // Closing the input first lets an engine that stops at end of input leave by itself within the
    // five seconds. After a kill, the blocking waitpid collects the child so that no zombie
    // remains.
    if (in_fd_ >= 0) close(in_fd_);
    if (!exited_ && pid_ > 0) {
        if (wait_exit(5000) < 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (out_fd_ >= 0) close(out_fd_);
}

void EngineProcess::send(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // A pipe may take only part of the text, so the loop goes on from the first unwritten
        // byte. On an error the rest is dropped without a report.
        const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

// True means that bytes were added to output_. False has two meanings that callers tell apart by
// out_fd_: still open after a timeout, -1 once the output has ended.
bool EngineProcess::pump(int timeout_ms) {
    if (out_fd_ < 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
        close(out_fd_);
        out_fd_ = -1;
        return false;
    }
    output_.append(buf, size_t(n));
    return true;
}

bool EngineProcess::wait_for(const std::string& needle, int timeout_ms) {
    const int64_t deadline = clock_ms() + timeout_ms;
    for (;;) {
        const size_t at = output_.find(needle, mark_);
        if (at != std::string::npos) {
            // The mark moves past the match, so waiting twice for the same text needs two
            // occurrences. A failed wait leaves it in place.
            mark_ = at + needle.size();
            return true;
        }
        const int64_t left = deadline - clock_ms();
        if (left <= 0) return false;
        // A failed pump with the pipe still open is only a timeout, and the loop goes back to
        // check the deadline.
        if (!pump(int(left)) && out_fd_ < 0) {
            const size_t again = output_.find(needle, mark_);
            if (again == std::string::npos) return false;
            mark_ = again + needle.size();
            return true;
        }
    }
}

bool EngineProcess::next_line(std::string& line, int timeout_ms) {
    const int64_t deadline = clock_ms() + timeout_ms;
    for (;;) {
        // Only text closed by a newline is returned; a last line without one stays in output_ and
        // the call ends in false.
        const size_t nl = output_.find('\n', line_mark_);
        if (nl != std::string::npos) {
            line = output_.substr(line_mark_, nl - line_mark_);
            line_mark_ = nl + 1;
            return true;
        }
        const int64_t left = deadline - clock_ms();
        if (left <= 0) return false;
        if (!pump(int(left)) && out_fd_ < 0) return false;
    }
}

bool EngineProcess::running() {
    if (exited_) return false;
    int status = 0;
    // A child can be collected only once, so the result is kept in exited_ and exit_code_ for
    // later calls. Death by signal 9 is stored as 128 + 9 = 137.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

void EngineProcess::close_input() {
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
}

// Polls for the exit until the deadline. A timeout returns -1 with the child still running, and
// the kill is left to the destructor.
int EngineProcess::wait_exit(int timeout_ms) {
    const int64_t deadline = clock_ms() + timeout_ms;
    while (!exited_) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            exited_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (clock_ms() >= deadline) return -1;
        // Reading while waiting keeps the pipe from filling up, which would block the engine in a
        // write and stop it from ever exiting.
        pump(10);
    }
    // Output written just before the exit can still be in the pipe, so it is read until nothing is
    // waiting.
    while (pump(0)) {
    }
    return exit_code_;
}

std::vector<BenchReport> parse_benches(const std::string& output) {
    std::vector<BenchReport> reports;
    BenchReport report;
    std::istringstream lines(output);
    std::string line, previous;
    // previous is updated after the body, so inside it holds the line before the current one.
    for (; std::getline(lines, line); previous = line) {
        int number = 0;
        long long nodes = 0;
        if (std::sscanf(line.c_str(), "Position %d: %lld nodes", &number, &nodes) == 2)
            report.position_nodes.push_back(nodes);
        if (std::sscanf(line.c_str(), "Nodes searched: %lld", &nodes) == 1) {
            report.nodes_searched = nodes;
            // If that line is not the speed line, nothing is stored and the -1 stays.
            std::sscanf(previous.c_str(), "Nodes/second: %lld", &report.nodes_per_second);
            reports.push_back(report);
            // A fresh report keeps this bench's node counts out of the next. A bench cut off
            // before its closing line is never added.
            report = BenchReport{};
        }
    }
    return reports;
}

EngineRun run_engine(const TempDir& dir, const std::string& input,
                     const std::vector<std::string>& args, int timeout_ms) {
    EngineProcess p(dir, args);
    p.send(input);
    p.close_input();
    EngineRun r;
    r.exit_code = p.wait_exit(timeout_ms);
    // An engine ended by a signal gives 128 or more, so a negative code can only be the timeout.
    r.timed_out = r.exit_code < 0;
    r.raw = p.output();
    r.output = without_loader_lines(r.raw);
    return r;
}
