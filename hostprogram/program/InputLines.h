// InputLines: reads standard input line by line while watching SIGINT and SIGTERM.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace ZuvoSrv {

// One line of input without its end. A line that is not kept has an empty text and its length
// in tooLongBytes (longer than InputLines::kMaxLineBytes) or in shortOfMemoryBytes (the process
// could not get the memory to hold it).
struct InputLine {
    std::string text;
    std::size_t tooLongBytes = 0;
    std::size_t shortOfMemoryBytes = 0;
};

// Blocks SIGINT and SIGTERM for the whole process (construct it before any thread starts, so
// that every thread inherits the mask) and receives them through a signalfd. Used by one thread
// at a time (the main thread, or a thread that watches for the signals while the main thread
// works and that it waits for), except wake().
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
    // looked at once. A line's room doubles as it grows; past 16 MiB it gets the room of the
    // longest line at once (pages taken as they are filled), or, where the process cannot get
    // that much, goes on doubling. A line longer than kMaxLineBytes, or one whose room cannot grow
    // for want of memory, is dropped as it comes (only its length is kept), and the lines after
    // it are read as ever. Throws std::bad_alloc only when not even
    // a read's worth of input can be held (that input is lost).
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
    // Drops the line being read from here on: its bytes are counted, not kept.
    void start_dropping() noexcept;
    // The dropped line of `length` bytes, as it is handed out.
    InputLine dropped_line(std::size_t length) const noexcept;

    int signalFd_ = -1;
    int wakeFd_ = -1; // eventfd of wake()
    int signal_ = 0;
    bool inputEnded_ = false;
    std::string buffer_;             // the input after the lines handed out, from lineStart_
    std::size_t lineStart_ = 0;      // where the next line begins in buffer_
    std::size_t scanned_ = 0;        // buffer_ up to here holds no line end after lineStart_
    bool dropping_ = false;          // the line being read is dropped as it comes
    std::size_t dropped_ = 0;        // its bytes dropped so far
    std::optional<InputLine> ended_; // a dropped line whose end has come, to be handed out first
};

} // namespace ZuvoSrv
