// DelayingProxy: a loopback TCP proxy of a test's own in front of a real server whose every new
// connection is held for a set time before it is passed on: a server that is there but slow to
// connect to. Once a connection is passed on, its bytes go through unchanged in both directions,
// unless the proxy is stalled: a server that falls silent, with its connections still open. The
// stall can also begin at the first piece a client sends that a test's predicate picks (a
// request of one kind): the server falls silent just as that request comes. Or each connection
// holds, alone, at every such piece (hold_each): the server leaves those requests unanswered while
// it serves the others. Or the server's answers reach the client late (delay_answers): every piece
// the server sends, or those of one kind, a set time after the server sent them, in order: a slow
// link, or a server that does what it is asked at once and answers late. Or the link goes down for
// a while (go_down): every open connection is reset at once, and each new one is reset as soon as
// it is taken, until the link is up again; the server stays as it is.
//
// Thread use: the proxy runs an accepting thread and one thread per connection; every public
// member may be called from any thread. The destructor ends every connection at once and joins
// the threads.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ZuvoTest {

class DelayingProxy {
public:
    // Listens on 127.0.0.1 at a port of the system's choice and forwards to 127.0.0.1:serverPort.
    DelayingProxy(int serverPort, std::chrono::milliseconds delay) : serverPort_(serverPort), delay_(delay)
    {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listenFd_, 64) == 0 &&
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        acceptThread_ = std::thread([this] { accept_loop(); });
    }
    ~DelayingProxy()
    {
        stop_ = true;
        acceptThread_.join();
        for (std::thread& link : links_) { // the accepting thread, which filled it, has ended
            link.join();
        }
        ::close(listenFd_);
    }
    DelayingProxy(const DelayingProxy&) = delete;
    DelayingProxy& operator=(const DelayingProxy&) = delete;

    std::string url() const { return "opc.tcp://127.0.0.1:" + std::to_string(port_); }
    // The connections accepted so far.
    long connections() const { return accepted_.load(); }

    // While stalled, nothing is passed on in either direction: the bytes wait in the sockets and
    // go on once the stall is lifted.
    void stall(bool stalled) { stalled_ = stalled; }
    bool stalled() const { return stalled_.load(); }
    // The proxy stalls at the first piece a client sends (as one receive gets it) for which
    // `picks` holds, before passing that piece on; it goes on with stall(false). Once only.
    void stall_at(std::function<bool(std::string_view)> picks)
    {
        std::lock_guard lock(pickMutex_);
        picks_ = std::move(picks);
    }
    // From now on each connection holds at every piece a client sends for which `picks` holds,
    // before passing it on, until release_held(); the others go on. Counted in held().
    void hold_each(std::function<bool(std::string_view)> picks)
    {
        std::lock_guard lock(pickMutex_);
        holdPicks_ = std::move(picks);
        isHolding_ = true;
    }
    // Ends hold_each(): the pieces held go on, and no other is held.
    void release_held() { isHolding_ = false; }
    // The pieces held so far by hold_each().
    long held() const { return held_.load(); }
    // From now on each piece the server sends (as one receive gets it) for which `picks` holds
    // (every piece without `picks`) reaches its client `delay` after it came; the pieces behind
    // one held so wait for it (a stream keeps its order). On every open connection and every new one.
    void delay_answers(std::chrono::milliseconds delay, std::function<bool(std::string_view)> picks = {})
    {
        std::lock_guard lock(pickMutex_);
        answerDelay_ = delay;
        answerPicks_ = std::move(picks);
        isDelaying_ = true;
    }
    // Ends delay_answers(): the pieces held go on at once, and no other is held.
    void stop_delaying() { isDelaying_ = false; }
    // The link goes down for `period` from now: each open connection is reset (what it held is
    // lost; the server sees its end close), and each connection a client opens meanwhile is reset
    // at once. Returns at once.
    void go_down(std::chrono::milliseconds period)
    {
        downUntilNs_ = (std::chrono::steady_clock::now() + period).time_since_epoch().count();
        ++downs_;
    }
    bool is_down() const { return std::chrono::steady_clock::now().time_since_epoch().count() < downUntilNs_.load(); }
    // The connections reset by go_down(), open ones and new ones alike.
    long resets() const { return resets_.load(); }
    // The bytes that clients have sent and the proxy holds, unread, on its open connections now.
    long bytes_held_from_clients() const
    {
        std::lock_guard lock(openMutex_);
        long held = 0;
        for (const int client : openClients_) {
            int waiting = 0;
            if (::ioctl(client, FIONREAD, &waiting) == 0) {
                held += waiting;
            }
        }
        return held;
    }
    // Whether a client has closed (or reset) one of the proxy's open connections, as the proxy's
    // end of it shows now (a stalled connection is not read, so nothing else would tell).
    bool a_client_has_closed() const
    {
        std::lock_guard lock(openMutex_);
        for (const int client : openClients_) {
            pollfd end{client, POLLRDHUP, 0};
            if (::poll(&end, 1, 0) > 0 && (end.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
                return true;
            }
        }
        return false;
    }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        return address;
    }

    void accept_loop()
    {
        while (!stop_) {
            pollfd wait{listenFd_, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) {
                continue;
            }
            const int client = ::accept(listenFd_, nullptr, nullptr);
            if (client >= 0 && is_down()) {
                ++resets_;
                reset(client);
                continue;
            }
            if (client >= 0) {
                ++accepted_;
                links_.emplace_back([this, client] { forward(client); });
            }
        }
    }

    // Holds the client for the delay (ending early when the proxy stops), then joins it to the
    // server until either side closes.
    void forward(int client)
    {
        const long downs = downs_.load(); // a go_down() after this resets the connection
        const auto passOn = std::chrono::steady_clock::now() + delay_;
        while (!stop_ && std::chrono::steady_clock::now() < passOn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in address = loopback(serverPort_);
        if (stop_ || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        if (downs_.load() != downs || is_down()) {
            ++resets_;
            reset(client);
            reset(server);
            return;
        }
        {
            std::lock_guard lock(openMutex_);
            openClients_.push_back(client);
        }
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        char buffer[16384];
        bool open = true;
        std::deque<Late> late; // the server's pieces on their way to the client, oldest first
        bool isReset = false;
        while (open && !stop_) {
            if (downs_.load() != downs) {
                isReset = true;
                break;
            }
            if (stalled_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            open = pass_late(late, client);
            if (!open || (ends[1].fd < 0 && late.empty())) {
                break; // the server has ended, and everything it sent has been passed on
            }
            int wait = 50;
            if (!late.empty()) {
                const auto due =
                    std::chrono::ceil<std::chrono::milliseconds>(late.front().due - std::chrono::steady_clock::now());
                wait = static_cast<int>(std::clamp<long long>(due.count(), 0, 50));
            }
            if (::poll(ends, 2, wait) <= 0) {
                continue;
            }
            for (int from = 0; from < 2 && open; ++from) {
                if (ends[from].revents == 0) {
                    continue;
                }
                const ssize_t got = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
                if (from == 1 && got <= 0 && !late.empty()) {
                    ends[1].fd = -1; // what the server sent before its end still goes on, late
                    continue;
                }
                if (downs_.load() != downs) {
                    break; // the link went down while the piece came: it is lost
                }
                if (got > 0 && from == 1 && hold_late(late, std::string_view(buffer, static_cast<std::size_t>(got)))) {
                    continue;
                }
                if (got > 0 && from == 0 && picked(std::string_view(buffer, static_cast<std::size_t>(got)))) {
                    while (stalled_ && !stop_) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                if (got > 0 && from == 0 && held_here(std::string_view(buffer, static_cast<std::size_t>(got)))) {
                    while (isHolding_ && !stop_) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                }
                open = got > 0 && send_all(ends[1 - from].fd, buffer, static_cast<std::size_t>(got));
            }
        }
        {
            std::lock_guard lock(openMutex_);
            std::erase(openClients_, client);
        }
        if (isReset) {
            ++resets_;
            reset(server);
            reset(client);
            return;
        }
        ::close(server);
        ::close(client);
    }

    // Closes `fd` with a reset (RST), as a link that failed shows it.
    static void reset(int fd)
    {
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }

    struct Late {
        std::chrono::steady_clock::time_point due;
        std::string bytes;
    };

    // Whether the server's piece waits in `late`: delay_answers() picks it, or pieces wait before it.
    bool hold_late(std::deque<Late>& late, std::string_view piece)
    {
        auto due = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(pickMutex_);
            const bool delayed = isDelaying_ && (!answerPicks_ || answerPicks_(piece));
            if (!delayed && late.empty()) {
                return false;
            }
            if (delayed) {
                due += answerDelay_;
            }
        }
        late.push_back({due, std::string(piece)});
        return true;
    }

    // Passes on the pieces in `late` that are due (all once delay_answers() has ended); false when
    // the client cannot take them.
    bool pass_late(std::deque<Late>& late, int client)
    {
        while (!late.empty() && (!isDelaying_ || late.front().due <= std::chrono::steady_clock::now())) {
            if (!send_all(client, late.front().bytes.data(), late.front().bytes.size())) {
                return false;
            }
            late.pop_front();
        }
        return true;
    }

    // Whether the piece is the one stall_at() waits for; then the proxy is stalled.
    bool picked(std::string_view piece)
    {
        std::lock_guard lock(pickMutex_);
        if (!picks_ || !picks_(piece)) {
            return false;
        }
        picks_ = nullptr;
        stalled_ = true;
        return true;
    }

    // Whether hold_each() holds this piece; counted.
    bool held_here(std::string_view piece)
    {
        std::lock_guard lock(pickMutex_);
        if (!isHolding_ || !holdPicks_ || !holdPicks_(piece)) {
            return false;
        }
        ++held_;
        return true;
    }

    static bool send_all(int fd, const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= static_cast<std::size_t>(sent);
        }
        return true;
    }

    int serverPort_;
    std::chrono::milliseconds delay_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> stalled_{false};
    std::atomic<long> accepted_{0};
    std::mutex pickMutex_;                            // guards picks
    std::function<bool(std::string_view)> picks_;     // the piece stall_at() waits for, until it came
    std::function<bool(std::string_view)> holdPicks_; // the pieces hold_each() holds
    std::atomic<bool> isHolding_{false};
    std::chrono::milliseconds answerDelay_{0};          // pickMutex_
    std::function<bool(std::string_view)> answerPicks_; // pickMutex_: the answers delay_answers() delays
    std::atomic<bool> isDelaying_{false};
    std::atomic<long> held_{0};
    std::atomic<long> downs_{0};               // go_down() calls so far
    std::atomic<std::int64_t> downUntilNs_{0}; // steady_clock: the link is down until then
    std::atomic<long> resets_{0};              // the client connections reset so far
    mutable std::mutex openMutex_;             // guards openClients
    std::vector<int> openClients_;             // the client ends of the connections passed on and not closed
    std::vector<std::thread> links_;           // the accepting thread's until it has ended
    std::thread acceptThread_;
};

} // namespace ZuvoTest
