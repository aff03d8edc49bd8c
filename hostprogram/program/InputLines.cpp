#include "hostprogram/program/InputLines.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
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
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
}

InputLines::~InputLines()
{
    if (signalFd_ >= 0) {
        ::close(signalFd_);
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

// Waits for input or a signal; true when input is readable.
bool InputLines::poll_signal(int timeoutMs, bool watchInput)
{
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int n = ::poll(fds, watchInput ? 2 : 1, timeoutMs);
    // An interrupted wait is tried again; any other failure lets the read report it.
    if (n < 0) {
        return errno != EINTR && watchInput;
    }
    if (fds[0].revents & POLLIN) {
        signalfd_siginfo info;
        if (::read(signalFd_, &info, sizeof info) == sizeof info) {
            signal_ = static_cast<int>(info.ssi_signo);
        }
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
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        if (inputEnded_) {
            if (buffer_.empty()) {
                return std::nullopt;
            }
            std::string line = std::move(buffer_);
            buffer_.clear();
            return line;
        }
        if (!poll_signal(-1, true)) {
            continue;
        }
        char chunk[65536];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            inputEnded_ = true;
        } else {
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    return std::nullopt;
}

bool InputLines::sleep_unless_signalled(int milliseconds)
{
    if (signal_ != 0) {
        return false;
    }
    poll_signal(milliseconds, false);
    return signal_ == 0;
}

bool InputLines::wait_unless_signalled()
{
    while (signal_ == 0) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // Without an eventfd the caller is woken every 50 ms to look for itself.
        const int ready = ::poll(fds, 2, wakeFd_ >= 0 ? -1 : 50);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return true;
        }
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info;
            if (::read(signalFd_, &info, sizeof info) == sizeof info) {
                signal_ = static_cast<int>(info.ssi_signo);
            }
            continue;
        }
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd_, &count, sizeof count);
            return true;
        }
    }
    return false;
}

void InputLines::wake()
{
    const std::uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
}

} // namespace ZuvoSrv
