#include "hostprogram/program/InputLines.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <new>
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

// A line whose end is in the buffer, or nothing yet. Each byte is searched once: the search goes
// on where the last one ended. A line that cannot be handed out for want of memory is handed out
// as dropped; the buffer is left as it was but for that line.
std::optional<InputLine> InputLines::line_in_buffer()
{
    const void* found =
        scanned_ < buffer_.size() ? std::memchr(buffer_.data() + scanned_, '\n', buffer_.size() - scanned_) : nullptr;
    if (found == nullptr) {
        scanned_ = buffer_.size();
        return std::nullopt;
    }
    std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
    InputLine line;
    try {
        if (lineStart_ == 0 && end >= kReadBytes && buffer_.size() - end <= kReadBytes) {
            // A long line that fills the buffer is handed out without a copy; what follows it stays.
            std::string rest(buffer_, end + 1);
            line.text = std::move(buffer_);
            line.text.resize(end);
            buffer_ = std::move(rest);
            end = std::string::npos;
        } else {
            line.text.assign(buffer_, lineStart_, end - lineStart_);
        }
    } catch (const std::bad_alloc&) {
        line = dropped_line(end - lineStart_);
    }
    if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
    }
    lineStart_ = end == std::string::npos ? 0 : end + 1;
    scanned_ = lineStart_;
    return line;
}

void InputLines::start_dropping() noexcept
{
    dropping_ = true;
    dropped_ = buffer_.size() - lineStart_;
    if (buffer_.capacity() > 4 * kReadBytes) {
        std::string().swap(buffer_);
    } else {
        buffer_.clear();
    }
    lineStart_ = 0;
    scanned_ = 0;
}

InputLine InputLines::dropped_line(std::size_t length) const noexcept
{
    InputLine line;
    // A line longer than the longest taken is too long, also when it was dropped for want of
    // memory before it reached that length.
    if (length > kMaxLineBytes) {
        line.tooLongBytes = length;
    } else {
        line.shortOfMemoryBytes = length;
    }
    return line;
}

// Appends what was read; the lines handed out before leave the buffer here, once per read. The
// bytes of a line being dropped are only counted, up to its end.
void InputLines::take_input(const char* data, std::size_t size)
{
    // Past this, a line gets the room of the longest one at once, and its room is given back once
    // it has gone.
    constexpr std::size_t kGrowAtOnceBytes = std::size_t{16} * 1024 * 1024;
    if (lineStart_ > 0) {
        buffer_.erase(0, lineStart_);
        scanned_ -= lineStart_;
        lineStart_ = 0;
    }
    if (dropping_) {
        const void* found = std::memchr(data, '\n', size);
        if (found == nullptr) {
            dropped_ += size;
            return;
        }
        const auto head = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        ended_ = dropped_line(dropped_ + head);
        dropping_ = false;
        dropped_ = 0;
        data += head + 1;
        size -= head + 1;
    }
    const std::size_t needed = buffer_.size() + size;
    if (needed > buffer_.capacity()) {
        // Up to kGrowAtOnceBytes the room doubles as the line grows. Past it the line gets the room
        // of the longest line at once, as growing it would hold the old and the new copy together
        // (its pages are taken only as they are filled); a process that cannot get that much (a
        // limit of its address space) goes on doubling the room with the line.
        const std::size_t longest = kMaxLineBytes + kReadBytes;
        const std::size_t doubled = std::min(std::max(needed, 2 * buffer_.capacity()), longest);
        try {
            try {
                buffer_.reserve(needed > kGrowAtOnceBytes ? longest : doubled);
            } catch (const std::bad_alloc&) {
                buffer_.reserve(doubled);
            }
        } catch (const std::bad_alloc&) {
            if (buffer_.empty()) {
                throw; // not even a read's worth: nothing of it is kept
            }
            start_dropping(); // the line that grew is dropped; what follows it is read as ever
            take_input(data, size);
            return;
        }
    } else if (buffer_.capacity() > kGrowAtOnceBytes && needed <= kReadBytes) {
        buffer_.shrink_to_fit(); // a long line has gone: its room goes too (kept when that fails)
    }
    buffer_.append(data, size);
}

std::optional<InputLine> InputLines::next_line()
{
    while (signal_ == 0) {
        if (ended_) {
            InputLine line = std::move(*ended_);
            ended_.reset();
            return line;
        }
        if (auto line = line_in_buffer()) {
            return line;
        }
        // A line that has grown past the limit is dropped as it comes; only its length is kept.
        if (!dropping_ && buffer_.size() - lineStart_ > kMaxLineBytes) {
            start_dropping();
        }
        if (inputEnded_) {
            if (dropping_) {
                dropping_ = false;
                const InputLine last = dropped_line(dropped_);
                dropped_ = 0;
                return last;
            }
            if (lineStart_ >= buffer_.size()) {
                return std::nullopt;
            }
            buffer_.erase(0, lineStart_);
            InputLine last;
            last.text = std::move(buffer_);
            buffer_.clear();
            lineStart_ = 0;
            scanned_ = 0;
            return last;
        }
        if (!poll_signal(-1, true)) {
            continue;
        }
        char chunk[kReadBytes];
        ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            inputEnded_ = true;
        } else {
            take_input(chunk, static_cast<std::size_t>(n));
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
