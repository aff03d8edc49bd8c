#include "hostprogram/program/InputLines.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace ZuvoSrv {

InputLines::InputLines()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
}

InputLines::~InputLines()
{
    if (signalFd_ >= 0) ::close(signalFd_);
}

// Waits for input or a signal; true when input is readable.
bool InputLines::poll_signal(int timeoutMs, bool watchInput)
{
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int n = ::poll(fds, watchInput ? 2 : 1, timeoutMs);
    // An interrupted wait is tried again; any other failure lets the read report it.
    if (n < 0) return errno != EINTR && watchInput;
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (::read(signalFd_, &info, sizeof info) == sizeof info) signal_ = static_cast<int>(info.ssi_signo);
        return false;
    }
    return watchInput && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

std::optional<std::string> InputLines::next_line()
{
    while (signal_ == 0) {
        size_t end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (inputEnded_) {
            if (buffer_.empty()) return std::nullopt;
            std::string line = std::move(buffer_);
            buffer_.clear();
            return line;
        }
        if (!poll_signal(-1, true)) continue;
        char chunk[65536];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            inputEnded_ = true;
        else
            buffer_.append(chunk, static_cast<size_t>(n));
    }
    return std::nullopt;
}

bool InputLines::sleep_unless_signalled(int milliseconds)
{
    if (signal_ != 0) return false;
    poll_signal(milliseconds, false);
    return signal_ == 0;
}

} // namespace ZuvoSrv
