// A loopback listener that never accepts, for tests of waits on servers that never answer.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace UaTest {

// A loopback listener that never accepts: the kernel completes the clients' connects into its
// backlog and nothing ever answers them, without a descriptor per connection on this side.
class NeverAcceptingListener {
public:
    NeverAcceptingListener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 512) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no listener: " << std::strerror(errno);
            return;
        }
        url_ = "opc.tcp://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    }
    ~NeverAcceptingListener()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    NeverAcceptingListener(const NeverAcceptingListener&) = delete;
    NeverAcceptingListener& operator=(const NeverAcceptingListener&) = delete;
    [[nodiscard]] const std::string& url() const { return url_; }

private:
    int fd_ = -1;
    std::string url_;
};

} // namespace UaTest
