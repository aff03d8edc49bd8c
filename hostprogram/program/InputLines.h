// InputLines: reads standard input line by line while watching SIGINT and SIGTERM.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ZuvoSrv {

// One line of input without its end; a line longer than InputLines::kMaxLineBytes is not kept:
// its text is empty and tooLongBytes holds its length.
struct InputLine {
    std::string text;
    std::size_t tooLongBytes = 0;
};

// Blocks SIGINT and SIGTERM for the whole process (construct it before any thread starts, so
// that every thread inherits the mask) and receives them through a signalfd. Used by one thread
// (the main thread), except wake().
class InputLines {
public:
    // The longest line taken: six times the client's largest message (64 MiB), since one byte
    // of a message is at most six characters of compact JSON (a control character in a text is
    // "\u0001", a Boolean array element "false,"); a longer line could not be sent.
    static constexpr std::size_t kMaxLineBytes = std::size_t{6} * 64 * 1024 * 1024;
    // Bytes taken from standard input at once.
    static constexpr std::size_t kReadBytes = 65536;

    InputLines();
    ~InputLines();
    InputLines(const InputLines&) = delete;
    InputLines& operator=(const InputLines&) = delete;

    // The next line; nothing at end of input or when a signal arrived. Each byte of input is
    // looked at once; a line longer than kMaxLineBytes is dropped as it comes.
    std::optional<InputLine> next_line();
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
    std::optional<InputLine> line_in_buffer();
    void take_input(const char* data, std::size_t size);

    int signalFd_ = -1;
    int wakeFd_ = -1; // eventfd of wake()
    int signal_ = 0;
    bool inputEnded_ = false;
    std::string buffer_;        // the input after the lines handed out, from lineStart_
    std::size_t lineStart_ = 0; // where the next line begins in buffer_
    std::size_t scanned_ = 0;   // buffer_ up to here holds no line end after lineStart_
    std::size_t dropped_ = 0;   // bytes of a line too long, dropped so far (0: none)
};

} // namespace ZuvoSrv
