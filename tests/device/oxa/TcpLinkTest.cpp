// The device link over TCP to zuvo-devsim: the same answers as in process, and the link's own
// failures: a connection dropped in the middle of a request, a device that stops answering, no
// device at all, and answers that break the frame protocol.
#include "device/oxa/DevsimFrames.h"
#include "device/oxa/FrameSocket.h"
#include "device/oxa/KavOxaDll.h"
#include "device/sim/DevsimServer.h"
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "tests/device/DevsimProcess.h"
#include "tests/device/oxa/DeviceBytes.h"
#include "tools/devsim/DeviceDescription.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace tcp_link_test {

using namespace ZuvoOxa;
using namespace ZuvoOxa::testing;
using namespace std::chrono_literals;

// One call's result code, link error and returned bytes, compared as a whole so the TCP and
// in-process answers must agree in every field.
struct Reply {
    int32_t code = 0;
    OxaLinkError cause = OxaLinkError::None;
    Bytes data;
    bool operator==(const Reply&) const = default;
};

// A fixed net id; the default port 851 is the one the device's symbols are served on.
QirAddr runtime_target(uint16_t port = 851)
{
    QirAddr target;
    target.netId = QirNetId{{127, 0, 0, 1, 1, 1}};
    target.port = port;
    return target;
}

// oxa_last_link_error is read right after the call, before another call can overwrite it, and data
// is trimmed to the length returned.
Reply read_write(int32_t port, uint32_t group, uint32_t offset, uint32_t length, const Bytes& data,
                 QirAddr target = runtime_target())
{
    Reply reply;
    reply.data.resize(length);
    uint32_t got = length;
    reply.code = OxaSyncReadWriteReqEx2(port, &target, group, offset, length, reply.data.data(),
                                        static_cast<uint32_t>(data.size()), data.data(), &got);
    reply.cause = oxa_last_link_error();
    reply.data.resize(got);
    return reply;
}

Reply read(int32_t port, uint32_t group, uint32_t offset, uint32_t length)
{
    Reply reply;
    reply.data.resize(length);
    uint32_t got = length;
    QirAddr target = runtime_target();
    reply.code = OxaSyncReadReqEx2(port, &target, group, offset, length, reply.data.data(), &got);
    reply.cause = oxa_last_link_error();
    reply.data.resize(got);
    return reply;
}

// Each test starts its own zuvo-devsim from plc1.json and connects a TCP port to the port it
// reported. TearDown closes the port before devsim_ is destroyed, which kills the process.
class TcpLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(devsim_.start_with_file(DevsimProcess::data_path("oxa/data/plc1.json"))) << devsim_.error();
        port_ = open_tcp_port("127.0.0.1", devsim_.port());
        ASSERT_GT(port_, 0);
    }
    void TearDown() override { close_port(port_); }

    DevsimProcess devsim_;
    int32_t port_ = 0;
};

TEST_F(TcpLinkTest, AnswersAsTheDeviceInProcess)
{
    std::string error;
    auto device = devsim::simulated_device_from_file(DevsimProcess::data_path("oxa/data/plc1.json"), error);
    ASSERT_TRUE(device) << error;
    // The same description served in process, as the reference for every step.
    int32_t local = open_simulated_port(device);
    // Each step runs on both ports; handles come from the device's own earlier answer.
    auto both = [&](auto step) {
        Reply remote = step(port_);
        Reply inProcess = step(local);
        EXPECT_EQ(remote, inProcess);
        return remote;
    };
    Reply handle = both([](int32_t p) { return read_write(p, 0xF003, 0, 4, text_bytes("MAIN.counter")); });
    ASSERT_EQ(handle.code, 0);
    // Assembles the 4-byte handle from little-endian bytes.
    uint32_t h = handle.data[0] | handle.data[1] << 8 | handle.data[2] << 16 | handle.data[3] << 24;
    // Uses handle h as the offset; the handle comes from the device's earlier answer on the same
    // path.
    both([&](int32_t p) { return read_write(p, 0xF018, h, 2, {0x11, 0x22}); });
    both([&](int32_t p) { return read(p, 0xF005, h, 2); });
    both([](int32_t p) { return read_write(p, 0xF009, 0, 255, text_bytes("MAIN.speed")); });
    // The same entry request with a 20-byte buffer; both sides must treat the short buffer alike.
    both([](int32_t p) { return read_write(p, 0xF009, 0, 20, text_bytes("MAIN.speed")); });
    both([](int32_t p) { return read_write(p, 0xF003, 0, 4, text_bytes("MAIN.none")); });
    both([](int32_t p) { return read(p, 0x4020, 14, 8); });
    // Two triples of group, offset and length in the write data, matching the offset of 2.
    both([](int32_t p) { return read_write(p, 0xF080, 2, 16, u32({0x4020, 16, 4, 0x4040, 0, 4})); });
    both([](int32_t p) {
        QirAddr target = runtime_target();
        Reply reply;
        reply.code = OxaSyncWriteReqEx(p, &target, 0x4020, 100, 3, Bytes{1, 2, 3}.data());
        return reply;
    });
    // Reads bytes 99 to 103, which span the three written at 100, so the write is checked on both
    // sides.
    both([](int32_t p) { return read(p, 0x4020, 99, 5); });
    both([](int32_t p) {
        QirAddr target = runtime_target();
        uint16_t state = 0, deviceState = 0;
        Reply reply;
        reply.code = OxaSyncReadStateReqEx(p, &target, &state, &deviceState);
        reply.data = {static_cast<uint8_t>(state), static_cast<uint8_t>(deviceState)};
        return reply;
    });
    both([](int32_t p) {
        // Device information is asked of the system service port. The name and the version's low
        // bytes are packed into data so both ports compare them.
        QirAddr target = runtime_target(kOxaSystemServicePort);
        char name[kOxaDeviceNameSize];
        OxaDeviceVersion version;
        Reply reply;
        reply.code = OxaSyncReadDeviceInfoReqEx(p, &target, name, &version);
        reply.data = text_bytes(name);
        reply.data.push_back(version.version);
        reply.data.push_back(static_cast<uint8_t>(version.build));
        return reply;
    });
    close_port(local);
}

TEST_F(TcpLinkTest, ConnectionDroppedInTheMiddleOfASumRequest)
{
    // A first call opens the connection, so the paused device below holds an open socket that does
    // not answer.
    ASSERT_EQ(read(port_, 0x4020, 0, 4).code, 0); // connected
    devsim_.pause();
    // The call runs on another thread because it blocks until the device answers or the connection
    // drops.
    auto pending = std::async(std::launch::async, [this] {
        return read_write(port_, 0xF080, 2, 16, u32({0x4020, 16, 4, 0x4040, 0, 4}));
    });
    // Proves the request is really waiting before the device is killed.
    ASSERT_EQ(pending.wait_for(200ms), std::future_status::timeout) << "the request waits for the paused device";
    auto killedAt = std::chrono::steady_clock::now();
    devsim_.kill();
    Reply reply = pending.get();
    // The drop must be noticed as soon as the connection closes, well before the default time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - killedAt, 3s) << "not left to the time-out";
    EXPECT_EQ(reply.code, -1);
    EXPECT_EQ(reply.cause, OxaLinkError::Aborted);
    EXPECT_TRUE(reply.data.empty());

    // The port now refers to nothing listening, so the next connection attempt is refused.
    Reply next = read(port_, 0x4020, 0, 4);
    EXPECT_EQ(next.code, -1);
    EXPECT_EQ(next.cause, OxaLinkError::Refused) << "no device any more: a failure, but not an aborted connection";
}

// A device that restarts while the link is idle closes the connection; the next call finds it
// closed and connects anew instead of failing as aborted.
TEST_F(TcpLinkTest, DeviceRestartedWhileIdleCostsNoFailedCall)
{
    // Connects first so the restart happens while a connection is idle.
    ASSERT_EQ(read(port_, 0x4020, 16, 4).code, 0); // connected
    ASSERT_TRUE(devsim_.restart()) << devsim_.error();
    Reply next = read(port_, 0x4020, 16, 4);
    EXPECT_EQ(next.code, 0);
    EXPECT_EQ(next.cause, OxaLinkError::None);
    // Offset 16 of group 0x4020 holds 1 2 3 4 in plc1.json, as read by a fresh connection to the
    // restarted device.
    EXPECT_EQ(next.data, (Bytes{1, 2, 3, 4}));
}

TEST_F(TcpLinkTest, SilentDeviceTimesOutAndTheLinkRecovers)
{
    // Connects while the device still answers, so the silent call below waits on an open
    // connection rather than on connecting.
    ASSERT_EQ(read(port_, 0x4020, 0, 4).code, 0);
    // The short time-out is for the silent call only: a call that is to be answered has the
    // default one, as a loaded machine may take longer than 300 ms to answer on a new connection.
    ASSERT_EQ(OxaSyncSetTimeoutEx(port_, 300), 0);
    devsim_.pause();
    auto start = std::chrono::steady_clock::now();
    Reply silent = read(port_, 0x4020, 0, 4);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(silent.code, -1);
    EXPECT_EQ(silent.cause, OxaLinkError::TimedOut);
    // The silent call waits at least the 300 ms time-out but ends far short of the default.
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    devsim_.resume();
    ASSERT_EQ(OxaSyncSetTimeoutEx(port_, kOxaDefaultTimeoutMs), 0);
    // Offset 16 differs from the timed-out request's offset 0, so the data shows which request the
    // answer belongs to.
    Reply again = read(port_, 0x4020, 16, 4);
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.data, (Bytes{1, 2, 3, 4})) << "the late answer to the timed-out request is not taken";
}

// A listening socket on a free loopback port (the port in `port`).
int listen_on_loopback(uint16_t& port)
{
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reports.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

// A device that holds its answer to the first request until the test releases it, then sends
// it all the same (a late answer, data 9 9 9 9), and answers the next request, on the first
// connection or on a new one, with its own id and data 1 2 3 4.
class LateAnsweringDevice {
public:
    // The future is taken before the thread starts, so the test can wait on it at any time.
    LateAnsweringDevice()
    {
        listen_ = listen_on_loopback(port_);
        lateAnswerSent = sent_.get_future();
        thread_ = std::thread([this] { serve(); });
    }
    ~LateAnsweringDevice()
    {
        // Releasing first unblocks serve() if the test never did. Shutting down the listening
        // socket wakes a pending accept or poll, so join returns.
        release();
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }
    void release()
    {
        // A promise can be fulfilled only once, so a second release, from the destructor, must not
        // set it again.
        if (!released_) {
            released_ = true;
            release_.set_value();
        }
    }
    // Ready once the late answer has been sent.
    std::future<void> lateAnswerSent;

private:
    // The id of one request frame, or nothing when the frame cannot be received or decoded.
    // std::nullopt as time-out waits without limit.
    static std::optional<uint32_t> receive_request(FrameSocket& socket)
    {
        std::vector<uint8_t> payload;
        if (socket.receive_frame(payload, std::nullopt) != FrameIo::Ok) {
            return std::nullopt;
        }
        auto request = decode_request_payload(payload);
        return request ? std::optional<uint32_t>(request->id) : std::nullopt;
    }
    static void answer(FrameSocket& socket, uint32_t id, Bytes data)
    {
        socket.send_all(encode_answer_frame({id, {0, OxaLinkError::None, std::move(data)}}), std::nullopt);
    }
    void serve()
    {
        // The first request is received before waiting for the release, so it is certainly pending
        // when the test's call times out.
        const int firstFd = ::accept(listen_, nullptr, nullptr);
        FrameSocket first(firstFd);
        std::optional<uint32_t> id = first.is_open() ? receive_request(first) : std::nullopt;
        release_.get_future().wait();
        if (id) {
            answer(first, *id, {9, 9, 9, 9});
        }
        // Set even when no request arrived, so the test's wait never hangs.
        sent_.set_value();
        // The next request: on the first connection while the link keeps it, else on a new one.
        pollfd fds[2] = {{listen_, POLLIN, 0}, {id ? firstFd : -1, POLLIN, 0}};
        // Each wait lasts at most 10 s; a time-out or error ends serve().
        while (::poll(fds, 2, 10000) > 0) {
            // Readable data or a closed connection. If receiving fails, the link has closed it,
            // and only the listening socket is watched further.
            if (fds[1].revents != 0) {
                if (std::optional<uint32_t> next = receive_request(first)) {
                    answer(first, *next, {1, 2, 3, 4});
                    return;
                }
                fds[1].fd = -1; // closed by the link
            }
            if (fds[0].revents != 0) {
                // The link reconnected; answers its first request and ends.
                FrameSocket second(::accept(listen_, nullptr, nullptr));
                if (std::optional<uint32_t> next = second.is_open() ? receive_request(second) : std::nullopt) {
                    answer(second, *next, {1, 2, 3, 4});
                }
                return;
            }
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    bool released_ = false;
    std::promise<void> release_;
    std::promise<void> sent_;
    std::thread thread_;
};

// The late answer to a call that timed out is never taken for the next call, which gets its own
// answer once the device answers again (in this order, whatever the machine's speed).
TEST(TcpLink, LateAnswerIsNotTakenForTheNextCall)
{
    LateAnsweringDevice device;
    const int32_t port = open_tcp_port("127.0.0.1", device.port());
    // A 100 ms time-out makes the first call fail quickly while the device still holds its answer.
    ASSERT_EQ(OxaSyncSetTimeoutEx(port, 100), 0);
    Reply silent = read(port, 0x4020, 0, 4);
    EXPECT_EQ(silent.code, -1);
    EXPECT_EQ(silent.cause, OxaLinkError::TimedOut);
    // The late answer is only sent after the call has already timed out.
    device.release();
    // Waits until the late answer has been sent, so the next call certainly has it in flight
    // whatever the machine's speed.
    ASSERT_EQ(device.lateAnswerSent.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(OxaSyncSetTimeoutEx(port, kOxaDefaultTimeoutMs), 0);
    Reply next = read(port, 0x4020, 16, 4);
    EXPECT_EQ(next.code, 0);
    EXPECT_EQ(next.cause, OxaLinkError::None);
    EXPECT_EQ(next.data, (Bytes{1, 2, 3, 4})) << "its own answer, not the late one (9 9 9 9)";
    close_port(port);
}

TEST(TcpLink, NoDeviceListening)
{
    // Binding to port 0 picks a free port; closing the socket leaves it with no listener.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(probe); // a port that nothing listens on
    int32_t port = open_tcp_port("127.0.0.1", ntohs(address.sin_port));
    Reply reply = read(port, 0x4020, 0, 4);
    EXPECT_EQ(reply.code, -1);
    EXPECT_EQ(reply.cause, OxaLinkError::Refused);
    close_port(port);
    // A host text that is no address is also reported as refused.
    int32_t badHost = open_tcp_port("not an address", 851);
    EXPECT_EQ(read(badHost, 0x4020, 0, 4).cause, OxaLinkError::Refused);
    close_port(badHost);
}

// A device that answers each request frame with the bytes a test gives it.
class ScriptedDevice {
public:
    // Serves exactly one connection. It reads once, expecting the whole request in one recv, and
    // decodes the payload after the 4-byte header. Id 0 stands in when it cannot be decoded.
    explicit ScriptedDevice(std::function<Bytes(uint32_t id)> answer) : answer_(std::move(answer))
    {
        listen_ = listen_on_loopback(port_);
        thread_ = std::thread([this] {
            int client = ::accept(listen_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            uint8_t buffer[4096];
            ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            // A read shorter than header plus fixed request fields gets no answer at all.
            if (got >= static_cast<ssize_t>(kDevsimFrameHeaderSize + kDevsimRequestFixedSize)) {
                auto request =
                    decode_request_payload(std::span<const uint8_t>(buffer + 4, static_cast<size_t>(got) - 4));
                Bytes bytes = answer_(request ? request->id : 0);
                ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            }
            ::shutdown(client, SHUT_WR);
            ::recv(client, buffer, sizeof buffer, 0); // until the link closes its end
            ::close(client);
        });
    }
    // Shutting down the listening socket wakes accept if no connection ever came.
    ~ScriptedDevice()
    {
        ::shutdown(listen_, SHUT_RDWR);
        thread_.join();
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    std::function<Bytes(uint32_t)> answer_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
};

TEST(TcpLink, AnswersThatBreakTheProtocol)
{
    auto answer = [](uint32_t id, Bytes data) {
        return encode_answer_frame({id, {0, OxaLinkError::None, std::move(data)}});
    };
    // clang-format off
    const struct {
        const char* name;
        std::function<Bytes(uint32_t)> answer;
        OxaLinkError cause;
    } cases[] = {
        {"frame longer than allowed", [](uint32_t) { return Bytes{0xFF, 0xFF, 0xFF, 0xFF}; }, OxaLinkError::Protocol},
        {"answer to another request", [&](uint32_t id) { return answer(id + 1, {1, 2, 3, 4}); }, OxaLinkError::Protocol},
        {"more data than asked for", [&](uint32_t id) { return answer(id, Bytes(5, 1)); }, OxaLinkError::Protocol},
        {"data length past the frame", [&](uint32_t id) {
             // Byte 16 of the answer payload is the data length; 9 claims more than the 4 bytes
             // sent.
             Bytes frame = answer(id, {1, 2, 3, 4});
             frame[4 + 16] = 9;
             return frame;
         }, OxaLinkError::Protocol},
        {"frame cut off by a closed connection", [&](uint32_t id) {
             Bytes frame = answer(id, {1, 2, 3, 4});
             // Two bytes short followed by the device's end of stream: the link reports an aborted
             // connection, not a protocol error.
             frame.resize(frame.size() - 2);
             return frame;
         }, OxaLinkError::Aborted},
    };
    // clang-format on
    for (const auto& c : cases) {
        // A new device for each case, since each serves only one connection.
        ScriptedDevice device(c.answer);
        int32_t port = open_tcp_port("127.0.0.1", device.port());
        Reply reply = read(port, 0x4020, 0, 4);
        EXPECT_EQ(reply.code, -1) << c.name;
        EXPECT_EQ(reply.cause, c.cause) << c.name;
        // On every protocol failure no data reaches the caller.
        EXPECT_TRUE(reply.data.empty()) << c.name;
        close_port(port);
    }
}

TEST(DevsimServer, ClosesConnectionsThatSendMalformedFrames)
{
    // An in-process server whose memory holds 5 6 at group 0x4020, offset 0.
    auto device = std::make_shared<SimulatedDevice>();
    device->write_memory(0x4020, 0, {5, 6});
    DevsimServer server(device);
    std::string error;
    // Port 0 lets the system choose; server.port() reports it.
    ASSERT_TRUE(server.listen(0, error)) << error;
    std::thread running([&] { server.run(); });

    const Bytes malformed[] = {
        {0xFF, 0xFF, 0xFF, 0xFF}, // longer than allowed
        {3, 0, 0, 0, 1, 2, 3},    // shorter than a request
        [] {                      // write length past the frame
            // A write request with one byte of data; write length 2 (payload byte 21) then runs
            // past the frame.
            Bytes frame = encode_request_frame({1, {OxaRequestKind::Write, runtime_target(), 0x4020, 0, 0, {1}}});
            frame[4 + 21] = 2;
            return frame;
        }(),
    };
    for (const Bytes& frame : malformed) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
        uint8_t byte = 0;
        // recv returning 0 means the server closed the connection without sending anything.
        EXPECT_EQ(::recv(fd, &byte, 1, 0), 0) << "closed without an answer";
        ::close(fd);
    }
    // After closing the bad connections the server still answers a correct request.
    int32_t port = open_tcp_port("127.0.0.1", server.port());
    Reply reply = read(port, 0x4020, 0, 2);
    EXPECT_EQ(reply.code, 0) << "the device still serves";
    EXPECT_EQ(reply.data, (Bytes{5, 6}));
    close_port(port);
    // stop() makes run() return, so the thread can be joined.
    server.stop();
    running.join();
}

namespace {

// The program must exit without printing a port. The error then carries its standard error, which
// must name the fault.
TEST(DevsimProgram, RefusesADescriptionItCannotServe)
{
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"{\"symbols\": [", "not valid JSON"},
        {"{\"symbols\": [{\"name\": \"x\", \"typeGuid\": \"01\"}]}", "symbols[0].typeGuid: must have 16 bytes"},
    };
    for (const auto& c : cases) {
        DevsimProcess devsim;
        // start_with_json writes the text into the temporary folder and starts the program on it.
        EXPECT_FALSE(devsim.start_with_json(c.json)) << c.json;
        EXPECT_NE(devsim.error().find(c.message), std::string::npos) << devsim.error();
        // A failed launch stops the child, so nothing keeps running.
        EXPECT_FALSE(devsim.running());
    }
}

} // namespace

} // namespace tcp_link_test
