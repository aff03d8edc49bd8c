// A program run as a child of a benchmark (zuvo-host, node): lines written to its standard input,
// its standard output read in large blocks, its CPU, page faults and resident memory read from
// /proc; and where the benchmarks of the host program find the source and the built programs.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ZuvoBench {

inline std::string source_dir()
{
    const char* dir = std::getenv("ZUVO_SOURCE_DIR");
    return dir != nullptr ? dir : ".";
}

// ZUVO_BINARY_DIR, else the tree whose bin/ holds this program.
inline std::string binary_dir()
{
    if (const char* dir = std::getenv("ZUVO_BINARY_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

// A program as a child: lines written to its standard input, its standard output read in large
// blocks (so that the reading costs this side little), its standard error to a file.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::string& errFile)
    {
        ::signal(SIGPIPE, SIG_IGN);
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err, 2);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~ChildProcess()
    {
        if (in_ >= 0) {
            close(in_);
        }
        if (pid_ > 0) {
            // End of input ends it; a program that does not end in time is killed.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            int status = 0;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::string ignored;
                (void)read_lines(1, std::chrono::milliseconds(100), ignored);
            }
        }
        if (out_ >= 0) {
            close(out_);
        }
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    pid_t pid() const { return pid_; }

    // The program's counters so far: user and system CPU in seconds, and minor page faults
    // (fresh memory from the kernel).
    struct Counters {
        double cpuS = 0;
        double pageFaults = 0;
    };
    Counters counters() const
    {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind(')');
        Counters counters;
        if (end == std::string::npos) {
            return counters;
        }
        std::istringstream fields(text.substr(end + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 10) {
                counters.pageFaults = std::atof(field.c_str());
            } else if (i >= 14) {
                counters.cpuS += std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK)); // utime, stime
            }
        }
        return counters;
    }

    // The program's resident memory now (VmRSS), in MB; 0 when it cannot be read.
    double resident_mb() const { return status_mb("VmRSS"); }
    // Its address space now (VmSize), in MB; 0 when it cannot be read.
    double virtual_mb() const { return status_mb("VmSize"); }
    // A field of /proc/<pid>/status given in kB ("VmRSS", "VmSize"), as MB; 0 when unread.
    double status_mb(const std::string& field) const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        const std::string key = field + ":";
        while (std::getline(status, line)) {
            if (line.rfind(key, 0) == 0) {
                return std::atof(line.c_str() + key.size()) / 1024.0;
            }
        }
        return 0;
    }

    bool send(const std::string& line)
    {
        size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = write(in_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Reads until `lines` more whole lines have arrived; false at the time-out or the end.
    bool read_lines(size_t lines, std::chrono::milliseconds timeout, std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        size_t seen = 0;
        text.clear();
        char buffer[1 << 16];
        while (seen < lines) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0) {
                return false;
            }
            pollfd fd{out_, POLLIN, 0};
            if (poll(&fd, 1, static_cast<int>(std::min<long long>(left, 1000))) <= 0) {
                continue;
            }
            const ssize_t n = read(out_, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                return false;
            }
            if (n > 0) {
                seen += static_cast<size_t>(std::count(buffer, buffer + n, '\n'));
                text.append(buffer, static_cast<size_t>(n));
            }
        }
        return true;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
};

} // namespace ZuvoBench
