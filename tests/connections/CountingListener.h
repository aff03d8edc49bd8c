// CountingListener: a loopback listener of a test's or benchmark's own that counts the
// connections it accepts, and either closes each at once (a server that is there and refuses)
// or holds it open without ever answering (a server that went silent), counting those the client
// closed. (ZuvoTest::thread_count, the threads a process runs now, comes with it.)
#pragma once

#include "tests/support/system/ProcessCounts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace ZuvoTest {

// Listens on 127.0.0.1 at a port of the system's choice.
class CountingListener {
public:
    enum class Mode { CloseAtOnce, NeverAnswer };

    explicit CountingListener(Mode mode) : mode_(mode)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 512) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { run(); });
    }
    ~CountingListener()
    {
        stop_ = true;
        thread_.join();
        for (const int fd : held_) {
            ::close(fd);
        }
        ::close(fd_);
    }
    CountingListener(const CountingListener&) = delete;
    CountingListener& operator=(const CountingListener&) = delete;

    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    long accepted() const { return accepted_.load(); }
    // Of the connections held open (NeverAnswer), those the client has closed.
    long closed_by_client() const { return closedByClient_.load(); }

private:
    void run()
    {
        while (!stop_) {
            // The listening socket first, then the held connections: what a client sends is read
            // and dropped, and its end of the connection is counted.
            std::vector<pollfd> waits{{fd_, POLLIN, 0}};
            for (const int held : held_) {
                waits.push_back({held, POLLIN, 0});
            }
            if (::poll(waits.data(), waits.size(), 50) <= 0) {
                continue;
            }
            for (std::size_t i = 1; i < waits.size(); ++i) {
                if (waits[i].revents == 0) {
                    continue;
                }
                char dropped[4096];
                const ssize_t got = ::recv(waits[i].fd, dropped, sizeof dropped, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    ++closedByClient_;
                    ::close(waits[i].fd);
                    held_.erase(std::find(held_.begin(), held_.end(), waits[i].fd));
                }
            }
            if ((waits[0].revents & POLLIN) == 0) {
                continue;
            }
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) {
                continue;
            }
            ++accepted_;
            if (mode_ == Mode::CloseAtOnce) {
                ::close(client);
            } else {
                held_.push_back(client);
            }
        }
    }

    Mode mode_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> accepted_{0};
    std::atomic<long> closedByClient_{0};
    std::vector<int> held_; // the listener thread's
    std::thread thread_;
};

} // namespace ZuvoTest
