// The byte stream under a secure channel: an opened UA-TCP connection that carries whole
// UA-TCP messages (chunks) both ways. TcpTransport is the socket form; tests put recorded or
// scripted frames behind the same interface.
#pragma once

#include "uaclient/transport/UaTcpMessages.h"
#include "uaclient/types/StatusCodes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace UaStack {

class Transport {
public:
    virtual ~Transport() = default;

    // Connects to the opc.tcp URL and exchanges Hello/Acknowledge, all within `timeout`.
    // An Error message from the server gives its status.
    [[nodiscard]] virtual UaStatusCode open(const std::string& endpointUrl, std::chrono::milliseconds timeout) = 0;
    // The same without holding the calling thread: `done` gets the status once, on a thread of
    // the shared network loop (NetworkLoop), never inside this call; close() ends it at once.
    // This form runs open() on a loop thread, for transports whose open does not wait.
    virtual void open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                            std::function<void(UaStatusCode)> done);
    // The sizes agreed with the server; valid after a successful open().
    [[nodiscard]] virtual const NegotiatedLimits& limits() const = 0;
    // Writes one or more whole chunks. Callers serialise writes (the secure channel holds its
    // send lock); a write may run while another thread waits in read(). A write still waiting for
    // the server at the write deadline gives BadTimeout.
    [[nodiscard]] virtual UaStatusCode write(std::span<const std::uint8_t> bytes) = 0;
    // Writes the parts one after the other as one write (chunk headers and the body pieces
    // they frame, without joining them first). This form joins them and calls write().
    [[nodiscard]] virtual UaStatusCode write_parts(std::span<const std::span<const std::uint8_t>> parts)
    {
        std::vector<std::uint8_t> bytes;
        for (const auto& part : parts) {
            bytes.insert(bytes.end(), part.begin(), part.end());
        }
        return write(bytes);
    }
    // Blocks until one whole message (header included) has arrived. An Error message from the
    // server gives its status; a closed connection gives BadConnectionClosed. One reader thread.
    [[nodiscard]] virtual UaStatusCode read(std::vector<std::uint8_t>& message) = 0;
    // Ends the connection from any thread: a waiting read() returns, later calls fail.
    virtual void close() = 0;
    // The connection stays open from now on only until what is under way on it has ended (a
    // session's close awaiting its answer), then close() comes. Opens to the same server may wait
    // for it (SocketOpenBudget). Any thread; this form counts nothing.
    virtual void mark_closing() {}

    // Whether read() honours set_read_deadline(). Then the reading may pass from thread to
    // thread (one at a time, handed over under a lock).
    [[nodiscard]] virtual bool has_read_deadline() const { return false; }
    // The deadline of the following reads, set by the thread that reads (max(): none). When no
    // whole message has arrived by then, read() gives BadTimeout; the bytes received so far
    // stay for the next read and the connection stays usable.
    virtual void set_read_deadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
    // The deadline of the following writes, set by the writer under the secure channel's send
    // lock (max(): none; this form's writes never wait for the server). A write that has not gone
    // out whole by then gives BadTimeout and ends the connection: the stream would go on in the
    // middle of a message.
    virtual void set_write_deadline(std::chrono::steady_clock::time_point deadline) { (void)deadline; }
    // Watches the connection for input from the shared network loop, for a reader that only
    // reads when there is something to read. Arms a one-shot watch: `ready` runs once, on a loop
    // thread, when input has arrived or the connection has ended (also input that came before
    // the call), without reading anything. One watch at a time: a call while one is armed only
    // replaces its `ready`. False when this transport cannot watch (this form): `ready` never
    // runs. The transport must outlive an armed watch (stop_watch() or close() ends it).
    [[nodiscard]] virtual bool watch_input(std::function<void()> ready)
    {
        (void)ready;
        return false;
    }
    // Takes the connection off the loop until the next watch_input(): an armed watch ends without
    // running `ready`. Any thread; watch_input() and stop_watch() take effect in the order called.
    virtual void stop_watch() {}
};

} // namespace UaStack
