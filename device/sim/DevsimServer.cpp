/*
 * Accepts TCP connections on loopback and serves each one on its own thread. Each thread reads
 * request frames, passes them to the shared SimulatedDevice and writes back answers with the same
 * id. connections_ under mutex_ pairs each thread with its socket. serve marks its entry with fd
 * -1 when it ends, run joins and erases marked entries, and stop shuts down every open socket.
 * listen must succeed before run is called.
 */
#include "device/sim/DevsimServer.h"

#include "device/oxa/DevsimFrames.h"
#include "device/oxa/FrameSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZuvoOxa {

DevsimServer::DevsimServer(std::shared_ptr<SimulatedDevice> device, Log log)
    : device_(std::move(device)), log_(std::move(log))
{
}

DevsimServer::~DevsimServer()
{
    stop();
    // The list is moved out under the lock and joined outside it. Each serve thread takes mutex_
    // as it ends, so joining while holding the lock could wait forever.
    std::list<Connection> connections;
    {
        std::lock_guard lock(mutex_);
        connections.swap(connections_);
    }
    for (Connection& connection : connections) {
        if (connection.thread.joinable()) {
            connection.thread.join();
        }
    }
    if (listenFd_ >= 0) {
        ::close(listenFd_);
    }
}

void DevsimServer::say(const std::string& text) const
{
    if (log_) {
        log_(text);
    }
}

bool DevsimServer::listen(uint16_t port, std::string& error)
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        error = std::string("cannot make a socket: ") + std::strerror(errno);
        return false;
    }
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        return false;
    }
    // Reads back the bound address, so a requested port of 0 yields the port the system chose.
    socklen_t size = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    return true;
}

void DevsimServer::run()
{
    while (!stopping_) {
        pollfd fd{listenFd_, POLLIN, 0};
        // The 200 ms poll limit bounds how long run takes to notice stopping_. Failed polls and
        // accepts just retry.
        if (::poll(&fd, 1, 200) <= 0) {
            continue;
        }
        int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        // Disables Nagle's algorithm so each small answer frame leaves at once.
        int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard lock(mutex_);
        // Threads of ended connections are joined as new ones arrive.
        for (auto it = connections_.begin(); it != connections_.end();) {
            // An fd of -1 means serve has returned or is about to, so this join does not wait for
            // a live connection.
            if (it->fd < 0) {
                it->thread.join();
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
        // The entry is added under the lock before the thread starts. serve's final lock therefore
        // waits until the entry exists and can be found by its fd.
        Connection& connection = connections_.emplace_back(Connection{client, {}});
        connection.thread = std::thread([this, client] { serve(client); });
    }
}

void DevsimServer::stop()
{
    stopping_ = true;
    std::lock_guard lock(mutex_);
    for (Connection& connection : connections_) {
        // Shutting the socket down makes a serve thread blocked in receive_frame return, so that
        // thread ends.
        if (connection.fd >= 0) {
            ::shutdown(connection.fd, SHUT_RDWR);
        }
    }
}

void DevsimServer::serve(int fd)
{
    FrameSocket socket(fd);
    say("connection opened");
    std::vector<uint8_t> payload;
    for (;;) {
        // There is no deadline, so an idle connection waits until the client closes it or stop
        // shuts it down.
        FrameIo io = socket.receive_frame(payload, std::nullopt);
        if (io != FrameIo::Ok) {
            say(io == FrameIo::Malformed ? "frame longer than allowed; connection closed" : "connection closed");
            break;
        }
        std::optional<DevsimRequestFrame> frame = decode_request_payload(payload);
        if (!frame) {
            say("malformed request frame; connection closed");
            break;
        }
        DevsimAnswerFrame answer{frame->id, device_->handle(frame->request)};
        if (socket.send_all(encode_answer_frame(answer), std::nullopt) != FrameIo::Ok) {
            say("connection lost while answering");
            break;
        }
    }
    // Marking the entry lets run reap the thread and keeps stop from shutting down a socket this
    // function is closing.
    std::lock_guard lock(mutex_);
    for (Connection& connection : connections_) {
        if (connection.fd == fd) {
            connection.fd = -1; // the socket closes with this function
        }
    }
}

} // namespace ZuvoOxa
