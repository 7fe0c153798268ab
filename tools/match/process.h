// An engine's process: started with its arguments in its working directory, talked to by
// lines over pipes, read with deadlines, and ended by quit, by signal, or by both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Milliseconds of the monotonic clock: every time the runner measures comes from here.
int64_t clock_ms();

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs argv[0] (searched in PATH when it has no slash) in dir ("" = ours). Standard error
    // joins standard output. False with `error` set when the program cannot be started.
    bool start(const std::vector<std::string>& argv, const std::string& dir, std::string& error);
    // Writes one line (newline added); false when the process no longer reads.
    bool send(const std::string& line);
    // The next complete line (without "\r\n"), waiting until deadline (clock_ms() value).
    // False on time-out or at end of output (then ended() is true).
    bool read_line(std::string& line, int64_t deadline);
    // A complete line is buffered: read_line returns at once.
    bool line_ready() const;
    bool ended() const { return eof_; }
    int output_fd() const { return out_fd_; }
    // Reads what the pipe holds without blocking; false at end of output.
    bool pump();
    bool running();
    // Waits up to timeout_ms for the process to end; its exit code, or -1 (still running, or
    // ended by a signal).
    int wait_exit(int timeout_ms);
    // Closes the input, waits up to grace_ms for the process to end, then kills its group.
    void stop(int grace_ms);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    bool eof_ = false;
    bool reaped_ = false;
    int exit_code_ = -1;
};

// Waits until one of the processes has a line ready or ended, or the deadline passes.
// Returns the index of such a process, or -1 on time-out.
int wait_any(ChildProcess* const* processes, int count, int64_t deadline);
