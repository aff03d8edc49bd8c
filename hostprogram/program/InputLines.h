// InputLines: reads standard input line by line while watching SIGINT and SIGTERM.
#pragma once

#include <optional>
#include <string>

namespace ZuvoSrv {

// Blocks SIGINT and SIGTERM for the whole process (construct it before any thread starts, so
// that every thread inherits the mask) and receives them through a signalfd. Used by one thread
// (the main thread), except wake().
class InputLines {
public:
    InputLines();
    ~InputLines();
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // The next line without its end; nothing at end of input or when a signal arrived.
    std::optional<std::string> next_line();
    // Sleeps up to milliseconds; false when a signal arrived meanwhile.
    bool sleep_unless_signalled(int milliseconds);
    // Waits until wake() is called (from any thread; a wake that came first counts) or a signal
    // arrives; false on a signal.
    bool wait_unless_signalled();
    void wake();
    // The signal that arrived (SIGINT, SIGTERM), or 0.
    int signal_received() const { return signal_; }

private:
    bool poll_signal(int timeoutMs, bool watchInput);

    int signalFd_ = -1;
    int wakeFd_ = -1; // eventfd of wake()
    int signal_ = 0;
    bool inputEnded_ = false;
    std::string buffer_;
};

} // namespace ZuvoSrv
