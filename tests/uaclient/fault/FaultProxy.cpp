// The fault-injecting loopback proxy.
#include "tests/uaclient/fault/FaultProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace UaFaultTest {
namespace {

// Poll timeout in milliseconds. It also bounds how long a stopping proxy or a cut link waits
// before it notices.
constexpr int kPollMs = 20;
// Largest length accepted as a chunk frame; any larger or smaller length is treated as unframed
// data.
constexpr std::uint32_t kMaxChunk = 1u << 24;

// Binds port 0 so the kernel picks a free loopback port, then reads that port back into port.
// Returns -1, leaving port untouched, if bind or listen fails.
int listen_on_loopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

int connect_loopback(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Loops over partial sends. MSG_NOSIGNAL turns a closed peer into a failed send instead of a
// SIGPIPE.
bool send_all(int fd, const std::uint8_t* data, std::size_t size)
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

std::uint32_t get_u32(const std::uint8_t* p)
{
    // Little-endian 32-bit read. The top byte is cast first so its shift into bit 24 stays
    // unsigned.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

// One client connection and its connection to the server; both sockets are closed by cut().
struct FaultProxy::Link {
    int number = 0; // in the order of acceptance, from 1
    int clientFd = -1;
    int serverFd = -1;
    // Set by cut(). The pump thread checks it every poll round and then closes both sockets.
    std::atomic<bool> isCut{false};
};

FaultProxy::FaultProxy(int serverPort) : serverPort_(serverPort)
{
    listenFd_ = listen_on_loopback(port_);
    acceptThread_ = std::thread([this] { accept_loop(); });
}

FaultProxy::~FaultProxy()
{
    // stopping_ ends accept_loop, and cut() ends every pump. The accept thread is joined before
    // pumps_ is taken, so no pump can be added after the swap; each pump is then joined.
    stopping_.store(true);
    cut();
    acceptThread_.join();
    std::vector<std::thread> pumps;
    {
        std::lock_guard lock(mutex_);
        pumps.swap(pumps_);
    }
    for (auto& pump : pumps) {
        pump.join();
    }
    ::close(listenFd_);
}

void FaultProxy::inject(const FaultPlan& plan)
{
    std::lock_guard lock(mutex_);
    plan_ = plan;
    // Links numbered up to now predate the plan. With newConnectionsOnly, only links accepted
    // after this call are affected.
    planFirstLink_ = accepted_.load() + 1;
}

void FaultProxy::heal()
{
    // Replaces the plan with one whose counters are all zero and passes false to stall.
    inject(FaultPlan{});
    stall(false);
}

void FaultProxy::cut()
{
    std::lock_guard lock(mutex_);
    for (const auto& link : links_) {
        link->isCut.store(true);
    }
    // Links leave this list here, but their pump threads stay in pumps_ until the destructor joins
    // them.
    links_.clear();
}

void FaultProxy::accept_loop()
{
    while (!stopping_.load()) {
        pollfd entry{listenFd_, POLLIN, 0};
        if (::poll(&entry, 1, kPollMs) <= 0) {
            continue;
        }
        const int clientFd = ::accept(listenFd_, nullptr, nullptr);
        if (clientFd < 0) {
            continue;
        }
        const int serverFd = connect_loopback(serverPort_.load());
        if (serverFd < 0) {
            ::close(clientFd); // the server is down: the client sees a closed connection
            continue;
        }
        int one = 1;
        ::setsockopt(clientFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto link = std::make_shared<Link>();
        // Numbers links from 1 in acceptance order; inject compares these numbers against
        // planFirstLink_.
        link->number = ++accepted_;
        link->clientFd = clientFd;
        link->serverFd = serverFd;
        std::lock_guard lock(mutex_);
        links_.push_back(link);
        pumps_.emplace_back([this, link] { pump(link); });
    }
}

// Returns how many times to send the chunk: 0 drops it, 1 forwards it, 2 duplicates it. Only
// chunks in the plan's direction are touched, and only MSG, or OPN when includeOpen is set.
// Dropping is checked first. Bit flips and stray ids edit the chunk in place and can combine with
// duplication, which then sends the edited chunk twice.
int FaultProxy::apply(Direction direction, int link, std::vector<std::uint8_t>& chunk)
{
    std::lock_guard lock(mutex_);
    const bool isOpen = chunk.size() >= 3 && std::memcmp(chunk.data(), "OPN", 3) == 0;
    const bool isMessage = chunk.size() >= 3 && std::memcmp(chunk.data(), "MSG", 3) == 0;
    if (direction != plan_.direction || !(isMessage || (isOpen && plan_.includeOpen)) ||
        (plan_.newConnectionsOnly && link < planFirstLink_)) {
        return 1;
    }
    if (plan_.dropChunks > 0) {
        --plan_.dropChunks;
        return 0;
    }
    if (plan_.flipBits > 0 && chunk.size() > 8) {
        --plan_.flipBits;
        // The bit range starts at 64, so the 8-byte header with type and length is never flipped.
        // For a 24-byte chunk the bit lies in 64..191.
        const std::size_t bit = std::uniform_int_distribution<std::size_t>(8 * 8, chunk.size() * 8 - 1)(random_);
        chunk[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    if (plan_.strayIds > 0 && isMessage && chunk.size() >= 24) {
        --plan_.strayIds;
        // strayIds counts down, so each altered chunk gets a different request id.
        const std::uint32_t stray = 0x7F000000u + static_cast<std::uint32_t>(plan_.strayIds);
        for (int i = 0; i < 4; ++i) {
            chunk[20 + i] = static_cast<std::uint8_t>(stray >> (8 * i)); // request id of a MSG chunk
        }
    }
    if (plan_.duplicateChunks > 0) {
        --plan_.duplicateChunks;
        return 2;
    }
    return 1;
}

void FaultProxy::pump(std::shared_ptr<Link> link)
{
    // Bytes received per direction and not yet forwarded (whole chunks go on; the rest waits).
    std::vector<std::uint8_t> pending[2];
    // Side 0 carries client-to-server bytes, side 1 server-to-client bytes.
    const int from[2] = {link->clientFd, link->serverFd};
    const int to[2] = {link->serverFd, link->clientFd};
    const Direction directions[2] = {Direction::ToServer, Direction::ToClient};
    bool open = true;
    while (open && !link->isCut.load()) {
        pollfd entries[2] = {{from[0], POLLIN, 0}, {from[1], POLLIN, 0}};
        if (::poll(entries, 2, kPollMs) < 0) {
            break;
        }
        for (int side = 0; side < 2 && open; ++side) {
            // POLLHUP and POLLERR also lead to recv, which then returns 0 or -1 and ends the link.
            if ((entries[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            std::uint8_t buffer[65536];
            const ssize_t count = ::recv(from[side], buffer, sizeof buffer, 0);
            if (count <= 0) {
                open = false;
                break;
            }
            pending[side].insert(pending[side].end(), buffer, buffer + count);
        }
        // While stalled, bytes are still read and collected, so a closing peer is noticed, but
        // none are forwarded.
        if (stalled_.load()) {
            continue;
        }
        for (int side = 0; side < 2 && open; ++side) {
            std::vector<std::uint8_t>& bytes = pending[side];
            std::size_t start = 0;
            // A header needs 8 bytes, with the length at bytes 4..7. With 20 bytes pending and a
            // header length of 12, 12 bytes go on as one chunk. The remaining 8 then have their
            // own length read.
            while (bytes.size() - start >= 8) {
                std::uint32_t size = get_u32(bytes.data() + start + 4);
                if (size < 8 || size > kMaxChunk) {
                    size = static_cast<std::uint32_t>(bytes.size() - start); // not framed: pass it on raw
                }
                if (bytes.size() - start < size) {
                    break;
                }
                std::vector<std::uint8_t> chunk(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                                                bytes.begin() + static_cast<std::ptrdiff_t>(start + size));
                start += size;
                const int times = apply(directions[side], link->number, chunk);
                for (int i = 0; i < times && open; ++i) {
                    open = send_all(to[side], chunk.data(), chunk.size());
                }
            }
            // Removes the forwarded bytes; an incomplete chunk stays at the front until more
            // arrives.
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
        }
    }
    ::shutdown(link->clientFd, SHUT_RDWR);
    ::shutdown(link->serverFd, SHUT_RDWR);
    ::close(link->clientFd);
    ::close(link->serverFd);
}

} // namespace UaFaultTest
