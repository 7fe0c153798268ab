/*
 * Runs an engine as a child process and exchanges text lines with it through pipes. start()
 * launches it, send() writes to its input, and pump() moves whatever output is waiting into a
 * buffer from which read_line() cuts complete lines. wait_any() watches several children at once
 * and shares that buffer, so a line that has already arrived is noticed without polling. Deadlines
 * are absolute values of clock_ms(), and stop() ends the process and closes both pipes.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

// The steady clock never jumps when the system time is changed, so deadlines and measured times
// stay valid.
int64_t clock_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ChildProcess::~ChildProcess() { stop(0); }

bool ChildProcess::start(const std::vector<std::string>& argv, const std::string& dir,
                         std::string& error) {
    // Close-on-exec pipes: an engine must not inherit another engine's pipe ends, or a crash
    // would never show as the end of that engine's output.
    int in_pipe[2], out_pipe[2], status_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) != 0) return error = "pipe failed", false;
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(status_pipe, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Writing to an engine that has died would otherwise kill the runner with SIGPIPE; ignored,
    // the write fails and send() returns false.
    signal(SIGPIPE, SIG_IGN);
    pid_ = fork();
    if (pid_ < 0) {
        error = "fork failed";
        return false;
    }
    if (pid_ == 0) {
        // Own process group, so that stop() also ends what the engine started.
        setpgid(0, 0);
        // dup2 clears close-on-exec on the new descriptor, so only these three survive the exec.
        // Error output shares the pipe with normal output and arrives as ordinary lines.
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(out_pipe[1], 2);
        int code = 0;
        if (!dir.empty() && chdir(dir.c_str()) != 0) {
            code = errno;
        } else {
            execvp(args[0], args.data());
            code = errno;
        }
        // The parent reads the failure from the status pipe (closed unread by a good exec).
        (void)!write(status_pipe[1], &code, sizeof code);
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(127);
    }
    // The parent must drop its copies of the child's ends: with an open write end, the output
    // would never reach its end and the status read below would block forever.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(status_pipe[1]);
    in_fd_ = in_pipe[1];
    out_fd_ = out_pipe[0];
    int code = 0;
    const ssize_t got = read(status_pipe[0], &code, sizeof code);
    close(status_pipe[0]);
    if (got == sizeof code) {
        error = (dir.empty() ? argv[0] : argv[0] + " in " + dir) + ": " + std::strerror(code);
        stop(0);
        return false;
    }
    return true;
}

bool ChildProcess::send(const std::string& line) {
    if (in_fd_ < 0) return false;
    const std::string text = line + "\n";
    size_t done = 0;
    // A pipe may accept only part of the text, so writing continues from done.
    while (done < text.size()) {
        const ssize_t n = write(in_fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool ChildProcess::line_ready() const { return buffer_.find('\n') != std::string::npos; }

bool ChildProcess::pump() {
    if (eof_ || out_fd_ < 0) return false;
    char chunk[4096];
    for (;;) {
        pollfd p{out_fd_, POLLIN, 0};
        // A zero timeout keeps this from blocking: true means that nothing more is waiting yet,
        // false that the output has ended.
        if (poll(&p, 1, 0) <= 0) return true;
        const ssize_t n = read(out_fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        buffer_.append(chunk, size_t(n));
    }
}

bool ChildProcess::read_line(std::string& line, int64_t deadline) {
    for (;;) {
        // The buffer is searched before eof_ is tested, so complete lines sent just before an exit
        // are still delivered. A last piece without a newline is not.
        const size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (eof_) return false;
        ChildProcess* self = this;
        if (wait_any(&self, 1, deadline) < 0) return false;
        pump();
    }
}

bool ChildProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    // A successful waitpid releases the process id, so reaped_ prevents later waits or kills on an
    // id the system may have reused. Death by a signal leaves exit_code_ unchanged.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
        return false;
    }
    return true;
}

int ChildProcess::wait_exit(int timeout_ms) {
    const int64_t deadline = clock_ms() + timeout_ms;
    while (running() && clock_ms() < deadline) usleep(5000);
    return reaped_ ? exit_code_ : -1;
}

void ChildProcess::stop(int grace_ms) {
    // Closing the input first shows the engine the end of its commands, giving it grace_ms to
    // leave by itself before it is killed.
    if (in_fd_ >= 0) close(in_fd_);
    in_fd_ = -1;
    if (pid_ > 0 && !reaped_) {
        const int64_t deadline = clock_ms() + grace_ms;
        while (running() && clock_ms() < deadline) usleep(5000);
        if (!reaped_) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
        }
    }
    if (out_fd_ >= 0) close(out_fd_);
    out_fd_ = -1;
    eof_ = true;
}

int wait_any(ChildProcess* const* processes, int count, int64_t deadline) {
    for (;;) {
        // Room for eight entries, so count must not be larger.
        pollfd fds[8];
        int n = 0;
        for (int i = 0; i < count; ++i) {
            ChildProcess& p = *processes[i];
            // Buffered lines have to be checked before polling, because poll sees only data still
            // in the pipe. The lowest index wins when several are ready.
            if (p.line_ready() || p.ended()) return i;
            fds[n++] = pollfd{p.output_fd(), POLLIN, 0};
        }
        const int64_t left = deadline - clock_ms();
        if (left <= 0) return -1;
        const int r = poll(fds, nfds_t(n), int(left));
        if (r < 0 && errno != EINTR) return -1;
        // New data may hold only part of a line, so the loop pumps and checks again instead of
        // returning here.
        for (int i = 0; i < count; ++i) {
            if (fds[i].revents) processes[i]->pump();
        }
    }
}
