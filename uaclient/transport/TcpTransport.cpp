// UA-TCP over a Boost.Asio TCP socket.
#include "uaclient/transport/TcpTransport.h"

#include "uaclient/transport/OpcTcpUrl.h"

#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/transport/ServerWait.h"
#include "uaclient/transport/SocketOpenBudget.h"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <concepts>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>

#include <climits>
#include <fcntl.h>
#include <sys/uio.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace UaStack {
namespace {

using Clock = std::chrono::steady_clock;

UaStatusCode status_of(const boost::system::error_code& error)
{
    if (!error) {
        return OpcUa_Good;
    }
    if (error == boost::asio::error::eof || error == boost::asio::error::connection_reset ||
        error == boost::asio::error::broken_pipe || error == boost::asio::error::shut_down ||
        error == boost::asio::error::operation_aborted || error == boost::asio::error::bad_descriptor) {
        return OpcUa_BadConnectionClosed;
    }
    if (error == boost::asio::error::connection_refused) {
        return OpcUa_BadConnectionRejected;
    }
    // The process (or the system) ran out of descriptors or memory for the socket: nothing was
    // asked of the server.
    if (error == boost::asio::error::no_descriptors || error == boost::system::errc::too_many_files_open_in_system ||
        error == boost::asio::error::no_buffer_space || error == boost::asio::error::no_memory) {
        return OpcUa_BadResourceUnavailable;
    }
    return OpcUa_BadCommunicationError;
}

// Largest Error message accepted: header, code, length prefix and a reason of 4096 bytes.
constexpr std::uint32_t kMaxErrorMessageSize = kMessageHeaderSize + 8 + kMaxErrorReasonLength;

} // namespace

// The open under way: what its handlers (on the socket's strand) find out, and its completion.
struct TcpTransport::OpenOperation {
    // Strand only.
    bool isFinished = false;
    bool isTimedOut = false;
    bool isWaitingForPlace = false;     // queued in the process's budget of socket opens
    SocketOpenBudget::Ticket place = 0; // the budget's ticket, given back when the open ends
    // The addresses to connect to, in turn (the host's, resolved), and the server as the budget
    // tells them apart: the first of them.
    std::vector<boost::asio::ip::tcp::endpoint> endpoints;
    std::string server;
    std::vector<std::uint8_t> hello;
    std::uint8_t header[kMessageHeaderSize] = {};
    std::vector<std::uint8_t> body;
    // Written on the strand before the completion is posted, read by the completion.
    NegotiatedLimits negotiated;
    std::string errorReason;
    int descriptor = -1; // the opened socket, off the loop
    UaStatusCode status = OpcUa_Good;
    // Posted to the loop once the open has ended.
    std::function<void(OpenOperation&)> complete;
};

// The socket and everything of it that lives on the shared loop. Its handlers hold it (a shared
// pointer), so that it outlives them whatever happens to the transport; they run on its strand.
struct TcpTransport::Socket {
    explicit Socket(std::shared_ptr<NetworkLoop> owner)
        : loop(std::move(owner)), strand(loop->make_strand()), socket(loop->context()), resolver(loop->context()),
          timer(loop->context()), watcher(loop->context())
    {
        closeRoom.spare = &closeSpare;
        endRoom.spare = &endSpare;
    }

    // Ends the open under way with `status` (on the strand): a failed one closes the socket.
    void finish(const std::shared_ptr<OpenOperation>& op, UaStatusCode status)
    {
        if (op->isFinished) {
            return;
        }
        op->isFinished = true;
        opening.reset();
        timer.cancel();
        if (op->place != 0) {
            // The place goes back: the socket is open (or gone), and the next open may start.
            SocketOpenBudget::process().release(op->place);
            op->place = 0;
        }
        boost::system::error_code ignored;
        if (status == OpcUa_Good && isClosing) {
            status = OpcUa_BadConnectionClosed;
        }
        if (status != OpcUa_Good) {
            resolver.cancel();
            socket.close(ignored);
        } else {
            // From here on the callers' threads use the socket with blocking calls (one recv
            // per read), and the loop must not see it: a socket registered with the loop would
            // wake one of its threads at every message that comes in. It goes on as a
            // descriptor of its own, taken off the loop.
            boost::system::error_code released;
            op->descriptor = socket.release(released);
            if (released || op->descriptor < 0) {
                socket.close(ignored);
                op->descriptor = -1;
                status = OpcUa_BadResourceUnavailable;
            } else {
                const int flags = ::fcntl(op->descriptor, F_GETFL);
                (void)::fcntl(op->descriptor, F_SETFL, flags & ~O_NONBLOCK);
            }
        }
        op->status = status;
        try {
            boost::asio::post(loop->context(), [op] { op->complete(*op); });
        } catch (...) {
            op->complete(*op); // no memory to post it: on this loop thread, at once
        }
    }
    // The status of a failed step: the deadline's, the close's, or the error's own.
    UaStatusCode failure(const OpenOperation& op, const boost::system::error_code& error) const
    {
        if (op.isTimedOut) {
            return OpcUa_BadTimeout;
        }
        if (isClosing) {
            return OpcUa_BadConnectionClosed;
        }
        return status_of(error);
    }
    // Ends the open under way (on the strand).
    void close()
    {
        isClosing = true;
        boost::system::error_code ignored;
        if (opening && opening->isWaitingForPlace) {
            const std::shared_ptr<OpenOperation> waiting = opening;
            finish(waiting, OpcUa_BadConnectionClosed); // it leaves the budget's queue now
            return;
        }
        if (opening) {
            resolver.cancel();
            socket.close(ignored); // its operations end now, with operation_aborted
        }
    }

    // The watch for input (on the strand): registers the descriptor with the loop and arms one
    // wait for readability; the handler only reports, it reads nothing (the reader is whoever
    // holds the channel's reader role). Input that came before the wait was armed is reported
    // too: the reactor registers the descriptor, and changes its registration at every wait it
    // arms, with epoll_ctl, which looks at the input already there (Boost 1.74's epoll reactor;
    // the transport's watch test shows it). Asio makes the descriptor non-blocking for its
    // first wait after registering it, which the callers' blocking receives must not meet: the
    // flag is cleared again at once (a receive that meets it in between waits with poll()).
    // The generation tells the handler of a wait that ended after the descriptor was taken off
    // the loop (or watched anew) from the current one.
    void watch(int descriptor, std::function<void()> handler)
    {
        ready = std::move(handler);
        if (isClosing || isWatchArmed) {
            return;
        }
        boost::system::error_code error;
        if (!watcher.is_open()) {
            watcher.assign(descriptor, error);
            if (error) {
                // Not registered (no memory in the loop): the reader looks at once instead.
                boost::asio::post(loop->context(), [handler = ready] { handler(); });
                return;
            }
        }
        isWatchArmed = true;
        const std::uint64_t generation = ++watchGeneration;
        watcher.async_wait(boost::asio::posix::descriptor_base::wait_read,
                           boost::asio::bind_executor(
                               strand, [s = self.lock(), generation](const boost::system::error_code& waitError) {
                                   if (!s || generation != s->watchGeneration) {
                                       return; // taken off the loop, or watched anew, meanwhile
                                   }
                                   s->isWatchArmed = false;
                                   if (waitError) {
                                       return;
                                   }
                                   const std::function<void()> handler = s->ready;
                                   handler();
                               }));
        const int flags = ::fcntl(descriptor, F_GETFL);
        if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
            (void)::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
        }
    }
    // Takes the descriptor off the loop without closing it (on the strand).
    void unwatch()
    {
        ++watchGeneration;
        isWatchArmed = false;
        if (watcher.is_open()) {
            (void)watcher.release();
        }
    }

    // The budget's server of the open, once known (on the strand, after the resolution).
    void set_server_key(const std::string& key)
    {
        std::lock_guard lock(markMutex);
        serverKey = key;
        if (mark == Mark::Marked && closingTicket == 0) {
            closingTicket = SocketOpenBudget::process().hold_closing(serverKey);
        }
    }
    // Counts the connection as closing against its server in the budget, now or once the open
    // knows its server; until release_closing_mark(). Any thread.
    void mark_closing()
    {
        std::lock_guard lock(markMutex);
        if (mark != Mark::None) {
            return;
        }
        mark = Mark::Marked;
        if (!serverKey.empty()) {
            closingTicket = SocketOpenBudget::process().hold_closing(serverKey);
        }
    }
    void release_closing_mark()
    {
        SocketOpenBudget::Ticket ticket = 0;
        {
            std::lock_guard lock(markMutex);
            mark = Mark::Released;
            ticket = std::exchange(closingTicket, 0);
        }
        if (ticket != 0) {
            SocketOpenBudget::process().release(ticket);
        }
    }

    std::shared_ptr<NetworkLoop> loop; // first: the loop outlives the objects on it
    // The socket's handlers run on it (bound to each, or the step's executor). The I/O objects
    // themselves are on the loop's own executor: Boost 1.74 copies an I/O object's executor into
    // each operation in a step that must not throw, and a strand copied there (into its
    // type-erased executor) needs memory, where an io_context's executor needs none.
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::tcp::resolver resolver;
    boost::asio::steady_timer timer;
    boost::asio::posix::stream_descriptor watcher; // the opened socket while it is watched
    std::weak_ptr<Socket> self;
    // Strand only.
    bool isClosing = false;
    std::shared_ptr<OpenOperation> opening;
    std::function<void()> ready;
    bool isWatchArmed = false;
    std::uint64_t watchGeneration = 0;
    // The closing mark (Transport::mark_closing), under markMutex (the budget's mutex is taken
    // inside it, never the other way round).
    enum class Mark { None, Marked, Released };
    std::mutex markMutex;
    Mark mark = Mark::None;
    std::string serverKey;
    SocketOpenBudget::Ticket closingTicket = 0;
    // Made with the socket: the posts of the transport's close and of its destructor, which must
    // not fail, allocate nothing (each a room and its spare: a post to the strand places two).
    PostRoom closeRoom;
    PostRoom closeSpare;
    PostRoom endRoom;
    PostRoom endSpare;
};

TcpTransport::TcpTransport(TransportLimits offered)
    : offered_(offered), asio_(std::make_shared<Socket>(NetworkLoop::acquire()))
{
    asio_->self = asio_;
}

TcpTransport::~TcpTransport()
{
    release_closing_mark();
    // The socket is closed on its strand, after any handler still queued for it and once the
    // watch has taken it off the loop (a descriptor number closed while registered could come
    // back as another socket).
    post_in_room(asio_->strand, std::shared_ptr<PostRoom>(asio_, &asio_->endRoom), [socket = asio_, fd = fd_] {
        boost::system::error_code ignored;
        if (socket->opening && socket->opening->place != 0) {
            SocketOpenBudget::process().release(socket->opening->place); // its place, or its turn in the queue
            socket->opening->place = 0;
        }
        socket->resolver.cancel();
        socket->timer.cancel();
        socket->socket.close(ignored);
        socket->unwatch();
        socket->ready = nullptr;
        if (fd >= 0) {
            ::close(fd);
        }
    });
}

namespace {

using Socket = std::shared_ptr<TcpTransport::Socket>;
using Operation = std::shared_ptr<TcpTransport::OpenOperation>;

// A handler of one step of the open: a step that throws ends the open with the failure, so that
// its completion still comes (once: finish() ends an open only once).
template <class Handler>
struct OpenStep {
    Socket s;
    Operation op;
    Handler handler;

    // Where the step runs: the socket's strand.
    using executor_type = boost::asio::strand<boost::asio::io_context::executor_type>;
    [[nodiscard]] executor_type get_executor() const noexcept { return s->strand; }

    template <class... Args>
    requires std::invocable<Handler&, Args...>
    void operator()(Args&&... args)
    {
        run_step([&] { handler(std::forward<Args>(args)...); }, [this](UaStatusCode failed) { s->finish(op, failed); });
    }
};

template <class Handler>
OpenStep<Handler> open_step(const Socket& s, const Operation& op, Handler handler)
{
    return {s, op, std::move(handler)};
}

// The steps of an open, each a handler on the socket's strand that starts the next.
void read_acknowledge(const Socket& s, const Operation& op, TransportLimits offered)
{
    boost::asio::async_read(
        s->socket, boost::asio::buffer(op->header),
        open_step(s, op, [s, op, offered](const boost::system::error_code& error, std::size_t) {
            if (error) {
                s->finish(op, s->failure(*op, error));
                return;
            }
            MessageHeader header;
            const UaStatusCode headerStatus = decode_message_header(op->header, header);
            if (headerStatus != OpcUa_Good) {
                s->finish(op, headerStatus);
                return;
            }
            if (header.messageSize > kMaxErrorMessageSize) {
                s->finish(op, OpcUa_BadTcpMessageTooLarge);
                return;
            }
            if (header.type != MessageType::Acknowledge && header.type != MessageType::Error) {
                s->finish(op, OpcUa_BadTcpMessageTypeInvalid);
                return;
            }
            op->body.resize(header.messageSize - kMessageHeaderSize);
            boost::asio::async_read(
                s->socket, boost::asio::buffer(op->body),
                open_step(
                    s, op,
                    [s, op, offered, type = header.type](const boost::system::error_code& bodyError, std::size_t) {
                        if (bodyError) {
                            s->finish(op, s->failure(*op, bodyError));
                            return;
                        }
                        if (type == MessageType::Error) {
                            ErrorMessage message;
                            if (decode_error(op->body, message) != OpcUa_Good) {
                                s->finish(op, OpcUa_BadTcpInternalError);
                                return;
                            }
                            op->errorReason = message.reason;
                            s->finish(op, ua_is_bad(message.error) ? message.error : OpcUa_BadTcpInternalError);
                            return;
                        }
                        TransportLimits acknowledged;
                        UaStatusCode status = decode_acknowledge(op->body, acknowledged);
                        if (status == OpcUa_Good) {
                            status = negotiate_limits(offered, acknowledged, op->negotiated);
                        }
                        s->finish(op, status);
                    }));
        }));
}

void send_hello(const Socket& s, const Operation& op, TransportLimits offered)
{
    boost::system::error_code ignored;
    s->socket.set_option(boost::asio::ip::tcp::no_delay(true), ignored);
    boost::asio::async_write(s->socket, boost::asio::buffer(op->hello),
                             open_step(s, op, [s, op, offered](const boost::system::error_code& error, std::size_t) {
                                 if (error) {
                                     s->finish(op, s->failure(*op, error));
                                     return;
                                 }
                                 read_acknowledge(s, op, offered);
                             }));
}

// A refused or failed connect is BadConnectionRejected (a reset while connecting is no closed
// connection of ours).
void connected(const Socket& s, const Operation& op, TransportLimits offered, const boost::system::error_code& error)
{
    if (error) {
        const UaStatusCode status = s->failure(*op, error);
        s->finish(op, status == OpcUa_BadConnectionClosed && !s->isClosing && !op->isTimedOut
                          ? OpcUa_BadConnectionRejected
                          : status);
        return;
    }
    send_hello(s, op, offered);
}

// Connects to the resolved addresses in turn, once the open has its place in the process's
// budget of socket opens. One address is connected to directly: the socket that cannot be made
// (no descriptor) then shows as such, where a connect over a range of addresses takes a socket
// that is not open for a cancelled one.
void connect_socket(const Socket& s, const Operation& op, TransportLimits offered)
{
    if (op->isFinished) {
        return; // its deadline or a close ended it while the place was on its way
    }
    op->isWaitingForPlace = false;
    if (op->endpoints.size() == 1) {
        s->socket.async_connect(op->endpoints.front(),
                                open_step(s, op, [s, op, offered](const boost::system::error_code& error) {
                                    connected(s, op, offered, error);
                                }));
        return;
    }
    boost::asio::async_connect(
        s->socket, op->endpoints,
        open_step(s, op,
                  [s, op, offered](const boost::system::error_code& error, const boost::asio::ip::tcp::endpoint&) {
                      connected(s, op, offered, error);
                  }));
}

// The server at `endpoint`, as the budget tells them apart: its address and port.
std::string budget_server_key(const boost::asio::ip::tcp::endpoint& endpoint)
{
    const boost::asio::ip::address address = endpoint.address();
    const std::string text = address.to_string();
    return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(endpoint.port());
}

// Asks the process's budget of socket opens for a place for the open's socket, keyed by the first
// of the resolved addresses (the one it connects to unless that fails). The wait holds no thread;
// the deadline or a close takes the open out of the queue.
void ask_for_place(const Socket& s, const Operation& op, TransportLimits offered)
{
    if (op->isFinished) {
        return;
    }
    if (op->isTimedOut || s->isClosing || op->endpoints.empty()) {
        // The resolution's answer came as the deadline or a close ended it.
        s->finish(op, op->isTimedOut ? OpcUa_BadTimeout
                                     : (s->isClosing ? OpcUa_BadConnectionClosed : OpcUa_BadCommunicationError));
        return;
    }
    op->server = budget_server_key(op->endpoints.front());
    s->set_server_key(op->server);
    op->isWaitingForPlace = true;
    op->place = SocketOpenBudget::process().acquire(op->server, [s, op, offered] {
        step_point("place granted");
        boost::asio::post(s->strand, [s, op, offered] {
            run_step([&] { connect_socket(s, op, offered); },
                     [&s, &op](UaStatusCode failed) { s->finish(op, failed); });
        });
    });
}

// Resolves the host (unless it is a numeric address) under the open's deadline, then asks for a
// place: the budget tells servers apart by address, whatever the host's text.
void start_open(const Socket& s, const Operation& op, const std::string& host, std::uint16_t port,
                std::chrono::steady_clock::time_point deadline, TransportLimits offered)
{
    if (s->isClosing) {
        s->finish(op, OpcUa_BadConnectionClosed);
        return;
    }
    s->opening = op;
    s->timer.expires_at(deadline);
    s->timer.async_wait(boost::asio::bind_executor(s->strand, [s, op](const boost::system::error_code& error) {
        if (error || op->isFinished) {
            return; // cancelled: the open ended first
        }
        if (op->isWaitingForPlace) {
            // No place in time (one granted just now, its connect step still on its way, came too
            // late as well): no socket was made and nothing was asked of the server, the shortage
            // is this process's. Only a wait for the server to answer the closes of connections
            // to it is the server's delay.
            s->finish(op, SocketOpenBudget::process().waits_for_closing(op->server) ? OpcUa_BadTimeout
                                                                                    : OpcUa_BadResourceUnavailable);
            return;
        }
        op->isTimedOut = true;
        boost::system::error_code ignored;
        s->resolver.cancel();
        s->socket.close(ignored); // the step under way ends with operation_aborted
    }));
    boost::system::error_code notNumeric;
    const boost::asio::ip::address address = boost::asio::ip::make_address(host, notNumeric);
    if (!notNumeric) {
        op->endpoints.emplace_back(address, port);
        ask_for_place(s, op, offered);
        return;
    }
    s->resolver.async_resolve(
        host, std::to_string(port),
        open_step(s, op,
                  [s, op, offered](const boost::system::error_code& error,
                                   const boost::asio::ip::tcp::resolver::results_type& results) {
                      if (error) {
                          connected(s, op, offered, error); // a failed resolution ends the open as a failed connect
                          return;
                      }
                      for (const auto& result : results) {
                          op->endpoints.push_back(result.endpoint());
                      }
                      ask_for_place(s, op, offered);
                  }));
}

} // namespace

UaStatusCode TcpTransport::open(const std::string& endpointUrl, std::chrono::milliseconds timeout)
{
    const ServerWaitScope waiting;
    struct Result {
        std::mutex mutex;
        std::condition_variable done;
        bool isDone = false;
        UaStatusCode status = OpcUa_Good;
    };
    auto result = std::make_shared<Result>();
    open_async(endpointUrl, timeout, [result](UaStatusCode status) {
        std::lock_guard lock(result->mutex);
        result->status = status;
        result->isDone = true;
        result->done.notify_all();
    });
    std::unique_lock lock(result->mutex);
    result->done.wait(lock, [&result] { return result->isDone; });
    return result->status;
}

void TcpTransport::open_async(const std::string& endpointUrl, std::chrono::milliseconds timeout,
                              std::function<void(UaStatusCode)> done)
{
    OpcTcpUrl url;
    UaStatusCode refused = closed_.load(std::memory_order_acquire) ? OpcUa_BadConnectionClosed : OpcUa_Good;
    if (refused == OpcUa_Good) {
        refused = parse_opc_tcp_url(endpointUrl, url);
    }
    if (refused != OpcUa_Good) {
        boost::asio::post(asio_->loop->context(), [done = std::move(done), refused] { done(refused); });
        return;
    }
    // Resolve, connect and Hello/Acknowledge run on the shared loop; the deadline's timer or
    // close() ends them too. The completion takes the socket over, then calls `done`.
    // The completion runs once, also when taking the socket over throws.
    auto op = std::make_shared<OpenOperation>();
    op->complete = [this, once = OnceCompletion<UaStatusCode>(std::move(done))](OpenOperation& ended) {
        run_step(
            [&] {
                errorReason_ = std::move(ended.errorReason);
                once(ended.status == OpcUa_Good ? finish_open(ended) : ended.status);
            },
            once);
    };
    HelloMessage hello;
    hello.limits = offered_;
    hello.endpointUrl = endpointUrl.substr(0, kMaxEndpointUrlLength);
    op->hello = encode_hello(hello);
    const Clock::time_point deadline = Clock::now() + timeout;
    boost::asio::post(asio_->strand, [s = asio_, op, host = url.host, port = url.port, deadline, offered = offered_] {
        run_step([&] { start_open(s, op, host, port, deadline, offered); },
                 [&s, &op](UaStatusCode failed) { s->finish(op, failed); });
    });
}

UaStatusCode TcpTransport::finish_open(OpenOperation& op)
{
    fd_ = op.descriptor; // closed by the destructor, also when what follows throws
    step_point("finish open");
    if (closed_.load(std::memory_order_acquire)) {
        return OpcUa_BadConnectionClosed;
    }
    negotiated_ = op.negotiated;
    pending_.assign(static_cast<std::size_t>(negotiated_.receiveBufferSize) + 65536, 0);
    pendingStart_ = 0;
    pendingEnd_ = 0;
    isConnected_.store(true, std::memory_order_release);
    if (closed_.load(std::memory_order_acquire)) {
        // close() came as the open ended and may have missed the socket: shut it down here.
        ::shutdown(fd_, SHUT_RDWR);
        return OpcUa_BadConnectionClosed;
    }
    return OpcUa_Good;
}

UaStatusCode TcpTransport::write(std::span<const std::uint8_t> bytes)
{
    const std::span<const std::uint8_t> parts[] = {bytes};
    return write_parts(parts);
}

UaStatusCode TcpTransport::write_parts(std::span<const std::span<const std::uint8_t>> parts)
{
    if (closed_.load(std::memory_order_acquire) || !isConnected_.load(std::memory_order_acquire)) {
        return OpcUa_BadConnectionClosed;
    }
    std::vector<iovec> vectors;
    vectors.reserve(parts.size());
    for (const auto& part : parts) {
        if (!part.empty()) {
            vectors.push_back({const_cast<std::uint8_t*>(part.data()), part.size()});
        }
    }
    // One sendmsg for all the parts; a partial write goes on from where it stopped. The sendmsg
    // never blocks: when the socket is full (a server that stopped reading, a message larger than
    // the socket buffers) the write waits for room with poll(), until its deadline at most; close()
    // shuts the socket down, which ends that wait at once.
    std::size_t next = 0;
    while (next < vectors.size()) {
        msghdr message{};
        message.msg_iov = vectors.data() + next;
        message.msg_iovlen = std::min<std::size_t>(vectors.size() - next, IOV_MAX);
        const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            const int error = errno;
            if (error == EINTR) {
                continue;
            }
            if (error == EAGAIN || error == EWOULDBLOCK) {
                if (!wait_for_room()) {
                    // The stream now ends in the middle of a message (or its sequence numbers
                    // were taken): the connection cannot go on.
                    ::shutdown(fd_, SHUT_RDWR);
                    return closed_.load(std::memory_order_acquire) ? OpcUa_BadConnectionClosed : OpcUa_BadTimeout;
                }
                continue;
            }
            return closed_.load(std::memory_order_acquire) || error == EPIPE || error == ECONNRESET ||
                           error == ESHUTDOWN || error == ENOTCONN || error == EBADF
                       ? OpcUa_BadConnectionClosed
                       : OpcUa_BadCommunicationError;
        }
        auto left = static_cast<std::size_t>(sent);
        while (next < vectors.size() && left >= vectors[next].iov_len) {
            left -= vectors[next].iov_len;
            ++next;
        }
        if (left > 0) {
            vectors[next].iov_base = static_cast<std::uint8_t*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
    return OpcUa_Good;
}

bool TcpTransport::wait_for_room()
{
    for (;;) {
        int waitMs = -1;
        if (writeDeadline_ != Clock::time_point::max()) {
            const auto left = writeDeadline_ - Clock::now();
            if (left <= Clock::duration::zero()) {
                return false;
            }
            waitMs = static_cast<int>(
                std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
        }
        pollfd output{fd_, POLLOUT, 0};
        const int ready = ::poll(&output, 1, waitMs);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return true; // room, or an error the next sendmsg reports
        }
    }
}

UaStatusCode TcpTransport::take_message(std::vector<std::uint8_t>& message, bool& complete)
{
    complete = false;
    const std::size_t available = pendingEnd_ - pendingStart_;
    if (available < kMessageHeaderSize) {
        return OpcUa_Good;
    }
    MessageHeader header;
    const std::span<const std::uint8_t> bytes(pending_.data() + pendingStart_, available);
    if (const UaStatusCode status = decode_message_header(bytes, header); status != OpcUa_Good) {
        return status;
    }
    const std::uint32_t limit =
        header.type == MessageType::Error ? kMaxErrorMessageSize : negotiated_.receiveBufferSize;
    if (header.messageSize > limit) {
        return OpcUa_BadTcpMessageTooLarge;
    }
    if (available < header.messageSize) {
        return OpcUa_Good;
    }
    if (header.type == MessageType::Error) {
        ErrorMessage error;
        if (decode_error(bytes.subspan(kMessageHeaderSize, header.messageSize - kMessageHeaderSize), error) !=
            OpcUa_Good) {
            return OpcUa_BadTcpInternalError;
        }
        errorReason_ = error.reason;
        return ua_is_bad(error.error) ? error.error : OpcUa_BadTcpInternalError;
    }
    if (header.type != MessageType::Message && header.type != MessageType::OpenChannel &&
        header.type != MessageType::CloseChannel) {
        return OpcUa_BadTcpMessageTypeInvalid;
    }
    message.assign(bytes.begin(), bytes.begin() + header.messageSize);
    pendingStart_ += header.messageSize;
    complete = true;
    return OpcUa_Good;
}

UaStatusCode TcpTransport::read(std::vector<std::uint8_t>& message)
{
    for (;;) {
        if (closed_.load(std::memory_order_acquire)) {
            return OpcUa_BadConnectionClosed;
        }
        bool complete = false;
        if (const UaStatusCode status = take_message(message, complete); status != OpcUa_Good) {
            return status;
        }
        if (complete) {
            return OpcUa_Good;
        }
        // Move the partial message to the front so that a whole chunk always fits.
        if (pendingStart_ > 0) {
            std::memmove(pending_.data(), pending_.data() + pendingStart_, pendingEnd_ - pendingStart_);
            pendingEnd_ -= pendingStart_;
            pendingStart_ = 0;
        }
        std::size_t received = 0;
        if (const UaStatusCode status = receive_some(received); status != OpcUa_Good) {
            return status;
        }
        pendingEnd_ += received;
    }
}

UaStatusCode TcpTransport::receive_some(std::size_t& received)
{
    // One blocking recv per wait: the socket's receive time-out (SO_RCVTIMEO) keeps it within
    // the deadline. The time-out is only set again when it would outlast the time left, and
    // then to a power of two of microseconds at most that long, so that calls with similar
    // deadlines (the usual case) leave it alone; a wait that ends early just goes round again.
    const int socket = fd_;
    for (;;) {
        if (closed_.load(std::memory_order_acquire)) {
            return OpcUa_BadConnectionClosed;
        }
        int flags = 0;
        if (readDeadline_ != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(readDeadline_ - Clock::now()).count();
            if (left <= 0) {
                flags = MSG_DONTWAIT; // only what is there already
            } else if (receiveTimeoutUs_ == 0 || receiveTimeoutUs_ > left) {
                std::int64_t timeout = 1;
                while (timeout * 2 <= left && timeout < kMaxReceiveTimeoutUs) {
                    timeout *= 2;
                }
                timeval value{};
                value.tv_sec = static_cast<time_t>(timeout / 1000000);
                value.tv_usec = static_cast<suseconds_t>(timeout % 1000000);
                if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) {
                    return closed_.load(std::memory_order_acquire) ? OpcUa_BadConnectionClosed
                                                                   : OpcUa_BadCommunicationError;
                }
                receiveTimeoutUs_ = timeout;
            }
        }
        const ssize_t count = ::recv(socket, pending_.data() + pendingEnd_, pending_.size() - pendingEnd_, flags);
        if (count > 0) {
            received = static_cast<std::size_t>(count);
            return OpcUa_Good;
        }
        if (count == 0) {
            return OpcUa_BadConnectionClosed; // end of stream
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            int waitMs = -1;
            if (readDeadline_ != Clock::time_point::max()) {
                const auto left = readDeadline_ - Clock::now();
                if (left <= Clock::duration::zero()) {
                    return OpcUa_BadTimeout;
                }
                waitMs = static_cast<int>(
                    std::min<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
            }
            // The socket's time-out was shorter than the time left, or the loop's watch left the
            // socket non-blocking for a moment: wait for input until the deadline, then again.
            pollfd input{socket, POLLIN | POLLRDHUP, 0};
            (void)::poll(&input, 1, waitMs);
            continue;
        }
        if (closed_.load(std::memory_order_acquire) || error == ECONNRESET || error == EPIPE || error == ESHUTDOWN ||
            error == EBADF || error == ENOTCONN) {
            return OpcUa_BadConnectionClosed;
        }
        return OpcUa_BadCommunicationError;
    }
}

bool TcpTransport::watch_input(std::function<void()> ready)
{
    if (!isConnected_.load(std::memory_order_acquire)) {
        return false;
    }
    // At once when called from the watch's own handler (on the strand): no hand-over to the loop.
    boost::asio::dispatch(
        asio_->strand, [s = asio_, fd = fd_, ready = std::move(ready)]() mutable { s->watch(fd, std::move(ready)); });
    return true;
}

void TcpTransport::stop_watch()
{
    boost::asio::dispatch(asio_->strand, [s = asio_] { s->unwatch(); });
}

void TcpTransport::mark_closing()
{
    if (closed_.load()) {
        return;
    }
    asio_->mark_closing();
    if (closed_.load()) {
        release_closing_mark(); // a close that came meanwhile may have found no mark to release
    }
}

void TcpTransport::release_closing_mark() { asio_->release_closing_mark(); }

void TcpTransport::close()
{
    closed_.store(true);
    release_closing_mark(); // the server sees the connection end now
    if (isConnected_.load(std::memory_order_acquire)) {
        // A plain system call, at once, so that a thread blocked in recv() wakes up (and an armed
        // watch reports the end).
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
    // An open under way ends on the strand: its operations are cancelled there at once. The room
    // is taken while an earlier close's post waits: then this one may allocate, and where that
    // fails the earlier close ends the open all the same.
    try {
        post_in_room(asio_->strand, std::shared_ptr<PostRoom>(asio_, &asio_->closeRoom), [s = asio_] { s->close(); });
    } catch (...) {
        // A second close while the first one's post waits, short of memory: the first one ends it.
    }
}

} // namespace UaStack
