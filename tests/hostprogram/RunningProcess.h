// RunningProcess: a program that keeps running while a test talks to it (tests only): lines to
// its standard input, its standard output and standard error collected as they come. Header-only,
// so that the host program's tests and the extension's tests both use it.
#pragma once

#include "tests/support/system/SpawnChild.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/ioctl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZuvoSrv::testing {

class RunningProcess {
public:
    using Lines = std::vector<std::string>;

    // Starts argv[0] with argv, in the folder workDir (the current one when empty).
    explicit RunningProcess(const std::vector<std::string>& argv, const std::string& workDir = {})
    {
        // A program that ends before reading its input must not end the test program.
        ::signal(SIGPIPE, SIG_IGN);
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) {
            return;
        }
        pid_ = ZuvoTest::spawn_child(argv, {.in = in[0], .out = out[1], .err = err[1], .workDir = workDir});
        close(in[0]);
        close(out[1]);
        close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~RunningProcess()
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
    RunningProcess(const RunningProcess&) = delete;
    RunningProcess& operator=(const RunningProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& out() const { return outText_; }
    const std::string& err() const { return errText_; }

    // Writes text and a line end to the program's standard input.
    void send(const std::string& text) { send_bytes(text + "\n"); }

    // Writes bytes as they are to the program's standard input (a piece of a line, say).
    void send_bytes(const std::string& bytes)
    {
        size_t done = 0;
        while (in_ >= 0 && done < bytes.size()) {
            ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
    }

    // Sends a group and waits for the given number of answer lines (fewer at the time-out).
    Lines ask(const std::string& group, size_t answers, std::chrono::milliseconds timeout)
    {
        send(group);
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Lines lines;
        while (lines.size() < answers) {
            const size_t end = outText_.find('\n', taken_);
            if (end != std::string::npos) {
                lines.push_back(outText_.substr(taken_, end - taken_));
                taken_ = end + 1;
                continue;
            }
            if (!pump_until(deadline)) {
                break;
            }
        }
        return lines;
    }

    // Sends the group again and again, every 200 ms, until done(answers) holds; the last answers,
    // and whether done held, in ok.
    Lines ask_until(const std::string& group, size_t answers, const std::function<bool(const Lines&)>& done,
                    std::chrono::milliseconds timeout, bool& ok)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Lines lines;
        while (true) {
            lines = ask(group, answers, timeout);
            ok = lines.size() == answers && done(lines);
            if (ok || std::chrono::steady_clock::now() >= deadline || out_ < 0) {
                return lines;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    // Waits until standard error holds text after its first `from` characters; false at the
    // time-out or when the program ended without writing it.
    bool wait_for_err(const std::string& text, std::chrono::milliseconds timeout, size_t from = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (errText_.find(text, std::min(from, errText_.size())) == std::string::npos) {
            if (!pump_until(deadline)) {
                return false;
            }
        }
        return true;
    }

    // Waits until the program has read everything written to its standard input (looked at every
    // 10 ms); false at the time-out.
    bool wait_input_taken(std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int pending = 0;
        while (in_ >= 0 && ioctl(in_, FIONREAD, &pending) == 0 && pending > 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return in_ >= 0;
    }

    void signal(int sig)
    {
        if (pid_ > 0 && !ended_) {
            kill(pid_, sig);
        }
    }

    // Closes standard input and waits for the program to end, reading the rest of its output;
    // the exit code, or -1 when a signal ended it or it did not end in time (it is killed then).
    int finish(std::chrono::milliseconds timeout)
    {
        if (in_ >= 0) {
            close(in_);
        }
        in_ = -1;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (out_ >= 0 || err_ >= 0) {
            if (!pump_until(deadline)) {
                break;
            }
        }
        if (pid_ <= 0) {
            return -1;
        }
        if (out_ >= 0 || err_ >= 0) {
            kill(pid_, SIGKILL);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    // Reads what the program writes until something arrived or the deadline passed; false when
    // nothing can arrive any more (time-out, or both outputs closed).
    bool pump_until(std::chrono::steady_clock::time_point deadline)
    {
        while (out_ >= 0 || err_ >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
            const int n = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (n < 0 && errno != EINTR) {
                return false;
            }
            if (n <= 0) {
                continue;
            }
            const bool gotOut = take(out_, fds[0], outText_);
            const bool gotErr = take(err_, fds[1], errText_);
            if (gotOut || gotErr) {
                return true;
            }
        }
        return false;
    }

    // Reads from fd when poll saw something on it; true when it read or found the end (fd closed).
    static bool take(int& fd, const pollfd& polled, std::string& text)
    {
        if (fd < 0 || polled.revents == 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t r = read(fd, buffer, sizeof buffer);
        if (r > 0) {
            text.append(buffer, static_cast<size_t>(r));
            return true;
        }
        if (r < 0 && errno == EINTR) {
            return false;
        }
        close(fd);
        fd = -1;
        return true;
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
    size_t taken_ = 0; // characters of standard output that ask() has handed out
    std::string outText_;
    std::string errText_;
};

} // namespace ZuvoSrv::testing
