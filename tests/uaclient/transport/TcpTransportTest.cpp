// The socket transport against a scripted server: handshake, negotiated limits, and the faults
// a connection can show (Error messages, oversized and truncated chunks, silence, closing).
#include "uaclient/transport/TcpTransport.h"

#include "tests/faults/AllocationFailures.h"
#include "tests/support/system/ProcessCounts.h"
#include "tests/uaclient/transport/NeverAcceptingListener.h"
#include "tests/uaclient/transport/ScriptedTcpServer.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/OnceCompletion.h"
#include "uaclient/transport/SocketOpenBudget.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace tcp_transport_test {

using namespace UaStack;
using UaTest::ScriptedTcpServer;
using namespace std::chrono_literals;

// Whether the thread sits in a receive system call (the first field of its syscall file is the
// number of the call it is blocked in, or "running").
bool is_blocked_in_receive(pid_t thread)
{
    std::ifstream file("/proc/self/task/" + std::to_string(thread) + "/syscall");
    long number = -1;
    return static_cast<bool>(file >> number) && number == SYS_recvfrom;
}

std::vector<std::uint8_t> message_chunk(char chunkType, std::size_t bodySize)
{
    BinaryWriter writer;
    write_message_header(writer, MessageType::Message, chunkType, static_cast<std::uint32_t>(8 + bodySize));
    for (std::size_t i = 0; i < bodySize; ++i) {
        writer.write_u8(static_cast<std::uint8_t>(i));
    }
    return writer.take();
}

TEST(TcpTransport, SendsHelloAndKeepsTheNegotiatedLimits)
{
    std::vector<std::uint8_t> hello;
    ScriptedTcpServer server([&](auto& socket) {
        hello = ScriptedTcpServer::read_message(socket);
        TransportLimits ack;
        ack.receiveBufferSize = 16384; // we may send at most this
        ack.sendBufferSize = 8192;     // the server sends at most this
        ack.maxMessageSize = 100000;
        ack.maxChunkCount = 7;
        ScriptedTcpServer::write(socket, encode_acknowledge(ack));
        // Two chunks in one write and one split over two writes.
        auto both = message_chunk('C', 10);
        const auto second = message_chunk('F', 3);
        both.insert(both.end(), second.begin(), second.end());
        ScriptedTcpServer::write(socket, both);
        const auto third = message_chunk('F', 100);
        ScriptedTcpServer::write(socket, {third.begin(), third.begin() + 50});
        std::this_thread::sleep_for(20ms);
        ScriptedTcpServer::write(socket, {third.begin() + 50, third.end()});
        ScriptedTcpServer::drain(socket);
    });
    TransportLimits offered;
    offered.receiveBufferSize = 65536;
    offered.sendBufferSize = 32768;
    offered.maxMessageSize = 1 << 20;
    offered.maxChunkCount = 64;
    TcpTransport transport(offered);
    ASSERT_EQ(transport.open(server.url(), 2000ms), OpcUa_Good);

    ASSERT_EQ(hello.size(), 8u + 20u + 4u + server.url().size());
    EXPECT_EQ(std::string(hello.begin(), hello.begin() + 4), "HELF");
    BinaryReader reader(std::span<const std::uint8_t>(hello).subspan(8));
    std::uint32_t version = 9, receive = 0, send = 0, maxMessage = 0, maxChunks = 0;
    std::string url;
    bool isNull = true;
    ASSERT_TRUE(reader.read_u32(version) && reader.read_u32(receive) && reader.read_u32(send) &&
                reader.read_u32(maxMessage) && reader.read_u32(maxChunks) && reader.read_string(url, isNull));
    EXPECT_EQ(version, 0u);
    EXPECT_EQ(receive, 65536u);
    EXPECT_EQ(send, 32768u);
    EXPECT_EQ(maxMessage, 1u << 20);
    EXPECT_EQ(maxChunks, 64u);
    EXPECT_EQ(url, server.url());

    const NegotiatedLimits& limits = transport.limits();
    EXPECT_EQ(limits.sendBufferSize, 16384u);
    EXPECT_EQ(limits.receiveBufferSize, 8192u);
    EXPECT_EQ(limits.maxRequestSize, 100000u);
    EXPECT_EQ(limits.maxRequestChunks, 7u);
    EXPECT_EQ(limits.maxResponseSize, 1u << 20);
    EXPECT_EQ(limits.maxResponseChunks, 64u);

    std::vector<std::uint8_t> message;
    ASSERT_EQ(transport.read(message), OpcUa_Good);
    EXPECT_EQ(message, message_chunk('C', 10));
    ASSERT_EQ(transport.read(message), OpcUa_Good);
    EXPECT_EQ(message, message_chunk('F', 3));
    ASSERT_EQ(transport.read(message), OpcUa_Good);
    EXPECT_EQ(message, message_chunk('F', 100));
    transport.close();
}

TEST(MessageLimits, RequestsArraysAndTextsKeepToTheSmallerMessageLimitOfBothSides)
{
    const struct {
        std::uint32_t offered;      // the client's MaxMessageSize
        std::uint32_t acknowledged; // the server's
        std::uint32_t request;      // the largest request the client sends
        std::size_t valueLength;    // elements of one array, bytes of one text, both ways
    } cases[] = {
        {1u << 20, 100000, 100000, 100000},        // a smaller server limit
        {1u << 20, 1u << 26, 1u << 20, 1u << 20},  // never more than the client would accept itself
        {1u << 20, 0, 1u << 20, 1u << 20},         // a server without limit
        {0, 0, 0, kClientMaxMessageSize},          // neither side states one
        {0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x7FFFFFFF}, // an Int32 length says no more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acknowledged);
        TransportLimits offered;
        offered.maxMessageSize = c.offered;
        TransportLimits acknowledged;
        acknowledged.maxMessageSize = c.acknowledged;
        NegotiatedLimits negotiated;
        ASSERT_EQ(negotiate_limits(offered, acknowledged, negotiated), OpcUa_Good);
        EXPECT_EQ(negotiated.maxRequestSize, c.request);
        EXPECT_EQ(negotiated.maxResponseSize, c.offered);
        EXPECT_EQ(value_length_limit(negotiated), c.valueLength);
    }
}

TEST(TcpTransport, HandshakeFailures)
{
    const struct {
        const char* label;
        ScriptedTcpServer::Script script;
        UaStatusCode expected;
    } cases[] = {
        {"Error message instead of Acknowledge",
         [](auto& socket) {
             ScriptedTcpServer::read_message(socket);
             ScriptedTcpServer::write(socket, encode_error({OpcUa_BadTcpEndpointUrlInvalid, "no such endpoint"}));
         },
         OpcUa_BadTcpEndpointUrlInvalid},
        {"Error message with a good code",
         [](auto& socket) {
             ScriptedTcpServer::read_message(socket);
             ScriptedTcpServer::write(socket, encode_error({OpcUa_Good, "odd"}));
         },
         OpcUa_BadTcpInternalError},
        {"buffer below 8192",
         [](auto& socket) {
             TransportLimits limits;
             limits.receiveBufferSize = 1024;
             ScriptedTcpServer::acknowledge(socket, limits);
         },
         OpcUa_BadConnectionRejected},
        {"send buffer above what the client offered",
         [](auto& socket) {
             TransportLimits limits;
             limits.sendBufferSize = 1 << 20;
             ScriptedTcpServer::acknowledge(socket, limits);
         },
         OpcUa_BadConnectionRejected},
        {"server closes after Hello", [](auto& socket) { ScriptedTcpServer::read_message(socket); },
         OpcUa_BadConnectionClosed},
        {"truncated Acknowledge",
         [](auto& socket) {
             ScriptedTcpServer::read_message(socket);
             const auto ack = encode_acknowledge({});
             ScriptedTcpServer::write(socket, {ack.begin(), ack.begin() + 12});
         },
         OpcUa_BadConnectionClosed},
        {"garbage instead of Acknowledge",
         [](auto& socket) {
             ScriptedTcpServer::read_message(socket);
             ScriptedTcpServer::write(socket, {'X', 'Y', 'Z', 'F', 8, 0, 0, 0});
         },
         OpcUa_BadTcpMessageTypeInvalid},
        {"huge Acknowledge size",
         [](auto& socket) {
             ScriptedTcpServer::read_message(socket);
             ScriptedTcpServer::write(socket, {'A', 'C', 'K', 'F', 0xFF, 0xFF, 0xFF, 0x7F});
         },
         OpcUa_BadTcpMessageTooLarge},
        {"no answer",
         [](auto& socket) {
             ScriptedTcpServer::read_message(socket);
             ScriptedTcpServer::drain(socket);
         },
         OpcUa_BadTimeout},
    };
    for (const auto& c : cases) {
        ScriptedTcpServer server(c.script);
        TcpTransport transport;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(transport.open(server.url(), 300ms), c.expected) << c.label;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.label;
    }
}

TEST(TcpTransport, RefusedConnectionAndBadUrl)
{
    unsigned short port = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = probe.local_endpoint().port();
    }
    TcpTransport refused;
    EXPECT_EQ(refused.open("opc.tcp://127.0.0.1:" + std::to_string(port), 1000ms), OpcUa_BadConnectionRejected);
    TcpTransport badUrl;
    EXPECT_EQ(badUrl.open("http://127.0.0.1:4840", 1000ms), OpcUa_BadTcpEndpointUrlInvalid);
}

TEST(TcpTransport, FaultsAfterTheHandshake)
{
    // clang-format off
    const struct {
        const char* label;
        std::vector<std::uint8_t> bytes;
        UaStatusCode expected;
    } cases[] = {
        {"Error message", encode_error({OpcUa_BadSecureChannelIdInvalid, "gone"}), OpcUa_BadSecureChannelIdInvalid},
        {"chunk larger than the receive buffer", message_chunk('F', 70000), OpcUa_BadTcpMessageTooLarge},
        {"truncated chunk, then close", [] { auto m = message_chunk('F', 100); m.resize(60); return m; }(),
         OpcUa_BadConnectionClosed},
        {"Hello from the server", encode_hello({}), OpcUa_BadTcpMessageTypeInvalid},
        {"unknown message type", {'Q', 'Q', 'Q', 'F', 8, 0, 0, 0}, OpcUa_BadTcpMessageTypeInvalid},
        {"size below the header", {'M', 'S', 'G', 'F', 4, 0, 0, 0}, OpcUa_BadTcpMessageTypeInvalid},
        {"bad chunk type", {'M', 'S', 'G', 'X', 8, 0, 0, 0}, OpcUa_BadTcpMessageTypeInvalid},
    };
    // clang-format on
    for (const auto& c : cases) {
        ScriptedTcpServer server([&](auto& socket) {
            ScriptedTcpServer::acknowledge(socket);
            ScriptedTcpServer::write(socket, c.bytes);
        });
        TcpTransport transport;
        ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good) << c.label;
        std::vector<std::uint8_t> message;
        EXPECT_EQ(transport.read(message), c.expected) << c.label;
    }
}

TEST(TcpTransport, CloseWakesABlockedReader)
{
    ScriptedTcpServer server([](auto& socket) {
        ScriptedTcpServer::acknowledge(socket);
        ScriptedTcpServer::drain(socket);
    });
    TcpTransport transport;
    ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good);
    UaStatusCode readStatus = OpcUa_Good;
    std::atomic<pid_t> readerThread{0};
    std::thread reader([&] {
        readerThread = ::gettid();
        std::vector<std::uint8_t> message;
        readStatus = transport.read(message);
    });
    // Closed only once the reader is really blocked in its receive (not merely about to read).
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!(readerThread != 0 && is_blocked_in_receive(readerThread)) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(is_blocked_in_receive(readerThread)) << "the reader never blocked";
    transport.close();
    reader.join();
    EXPECT_EQ(readStatus, OpcUa_BadConnectionClosed);
    const std::uint8_t byte = 0;
    EXPECT_EQ(transport.write(std::span(&byte, 1)), OpcUa_BadConnectionClosed);
}

// The watch for input from the network loop: it reports input that comes while armed and input
// that came before it was armed, reads nothing, is silent once stopped, and reports the close.
TEST(TcpTransport, TheWatchReportsInputOnTheLoopAlsoInputThatCameFirst)
{
    const std::vector<std::uint8_t> chunk = message_chunk('F', 10);
    std::promise<void> sendFirst;
    std::promise<void> sendSecond;
    std::promise<void> sendThird;
    ScriptedTcpServer server([&](auto& socket) {
        ScriptedTcpServer::acknowledge(socket);
        (void)sendFirst.get_future().wait_for(5s);
        ScriptedTcpServer::write(socket, chunk);
        (void)sendSecond.get_future().wait_for(5s);
        ScriptedTcpServer::write(socket, chunk);
        (void)sendThird.get_future().wait_for(5s);
        ScriptedTcpServer::write(socket, chunk);
        ScriptedTcpServer::drain(socket);
    });
    struct Reports {
        std::mutex mutex;
        std::condition_variable changed;
        int count = 0;
        bool onLoop = true;
        bool wait_for(int expected, std::chrono::milliseconds limit)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, limit, [&] { return count >= expected; });
        }
    };
    auto reports = std::make_shared<Reports>();
    auto loop = NetworkLoop::acquire();
    const auto ready = [reports, loop] {
        std::lock_guard lock(reports->mutex);
        ++reports->count;
        reports->onLoop = reports->onLoop && loop->runs_here();
        reports->changed.notify_all();
    };
    TcpTransport transport;
    EXPECT_FALSE(transport.watch_input(ready)); // not open: nothing to watch
    ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good);

    ASSERT_TRUE(transport.watch_input(ready));
    EXPECT_FALSE(reports->wait_for(1, 50ms)); // nothing came
    sendFirst.set_value();
    ASSERT_TRUE(reports->wait_for(1, 5s));

    // Input that comes while the socket is still on the loop but no watch is armed: the loop
    // reports it to nobody, and an armed watch would hear nothing more.
    sendSecond.set_value();
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(transport.watch_input(ready));
    ASSERT_TRUE(reports->wait_for(2, 5s));
    std::vector<std::uint8_t> message;
    transport.set_read_deadline(std::chrono::steady_clock::now() + 5s);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(transport.read(message), OpcUa_Good); // the watch read nothing
        EXPECT_EQ(message, chunk);
    }

    // Taken off the loop: silent; input that came meanwhile is reported once it watches again.
    transport.stop_watch();
    sendThird.set_value();
    EXPECT_FALSE(reports->wait_for(3, 200ms));
    ASSERT_TRUE(transport.watch_input(ready));
    ASSERT_TRUE(reports->wait_for(3, 5s));
    transport.set_read_deadline(std::chrono::steady_clock::time_point::max());
    ASSERT_EQ(transport.read(message), OpcUa_Good);
    EXPECT_EQ(message, chunk);

    ASSERT_TRUE(transport.watch_input(ready));
    EXPECT_FALSE(reports->wait_for(4, 50ms));
    transport.close();
    ASSERT_TRUE(reports->wait_for(4, 5s));
    std::lock_guard lock(reports->mutex);
    EXPECT_TRUE(reports->onLoop);
    EXPECT_EQ(reports->count, 4);
}

// The loop's wait makes the socket non-blocking; the watch clears that again, so that a caller
// that reads after a watch (the first one on the socket, and one after the watch was stopped
// and armed anew) blocks in its receive, one system call per read, and does not go round
// through poll().
TEST(TcpTransport, AReaderAfterTheWatchBlocksInItsReceive)
{
    const std::vector<std::uint8_t> chunk = message_chunk('F', 10);
    constexpr int kRounds = 2;
    std::vector<std::promise<void>> send(2 * kRounds);
    ScriptedTcpServer server([&](auto& socket) {
        ScriptedTcpServer::acknowledge(socket);
        for (auto& next : send) {
            (void)next.get_future().wait_for(5s);
            ScriptedTcpServer::write(socket, chunk);
        }
        ScriptedTcpServer::drain(socket);
    });
    TcpTransport transport;
    ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round == 0 ? "the first watch" : "a watch armed anew after a stop");
        if (round > 0) {
            transport.stop_watch();
        }
        std::promise<void> reported;
        auto ready = std::make_shared<std::once_flag>();
        ASSERT_TRUE(
            transport.watch_input([&reported, ready] { std::call_once(*ready, [&] { reported.set_value(); }); }));
        send[2 * round].set_value();
        ASSERT_EQ(reported.get_future().wait_for(5s), std::future_status::ready);

        std::atomic<pid_t> readerThread{0};
        UaStatusCode firstRead = OpcUa_BadTimeout;
        UaStatusCode secondRead = OpcUa_BadTimeout;
        transport.set_read_deadline(std::chrono::steady_clock::now() + 10s);
        std::thread reader([&] {
            std::vector<std::uint8_t> message;
            firstRead = transport.read(message); // there already
            readerThread = ::gettid();
            secondRead = transport.read(message); // waits for the next chunk
        });
        const auto limit = std::chrono::steady_clock::now() + 5s;
        while (!(readerThread != 0 && is_blocked_in_receive(readerThread)) &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_TRUE(is_blocked_in_receive(readerThread)) << "the reader waits elsewhere than in its receive";
        send[2 * round + 1].set_value();
        reader.join();
        EXPECT_EQ(firstRead, OpcUa_Good);
        EXPECT_EQ(secondRead, OpcUa_Good);
    }
    transport.close();
}

// A watch stopped and armed again at once: the first wait, which the stop ended, is told from
// the new one, so that it neither counts as the new wait's end (a further watch_input would arm
// a second wait beside it) nor reports anything; one input is reported once.
TEST(TcpTransport, AWatchStoppedAndArmedAgainReportsAnInputOnce)
{
    const std::vector<std::uint8_t> chunk = message_chunk('F', 10);
    std::promise<void> sendChunk;
    ScriptedTcpServer server([&](auto& socket) {
        ScriptedTcpServer::acknowledge(socket);
        (void)sendChunk.get_future().wait_for(5s);
        ScriptedTcpServer::write(socket, chunk);
        ScriptedTcpServer::drain(socket);
    });
    TcpTransport transport;
    ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good);
    auto reports = std::make_shared<std::atomic<int>>(0);
    const auto ready = [reports] { ++*reports; };
    ASSERT_TRUE(transport.watch_input(ready));
    transport.stop_watch();
    ASSERT_TRUE(transport.watch_input(ready));
    std::this_thread::sleep_for(50ms);         // the stopped wait's end has come through
    ASSERT_TRUE(transport.watch_input(ready)); // armed already: nothing more
    sendChunk.set_value();
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (*reports == 0 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(100ms); // time for a second report
    EXPECT_EQ(*reports, 1);
    transport.close();
}

TEST(TcpTransport, AReadDeadlineLeavesAPartialChunkForTheNextRead)
{
    const std::vector<std::uint8_t> chunk = message_chunk('F', 100);
    std::promise<void> firstReadDone;
    ScriptedTcpServer server([&](auto& socket) {
        ScriptedTcpServer::acknowledge(socket);
        ScriptedTcpServer::write(socket, std::vector<std::uint8_t>(chunk.begin(), chunk.begin() + 30));
        (void)firstReadDone.get_future().wait_for(5s);
        ScriptedTcpServer::write(socket, std::vector<std::uint8_t>(chunk.begin() + 30, chunk.end()));
        ScriptedTcpServer::drain(socket);
    });
    TcpTransport transport;
    ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good);
    ASSERT_TRUE(transport.has_read_deadline());
    std::vector<std::uint8_t> message;
    const auto start = std::chrono::steady_clock::now();
    transport.set_read_deadline(start + 100ms);
    EXPECT_EQ(transport.read(message), OpcUa_BadTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    firstReadDone.set_value();
    transport.set_read_deadline(std::chrono::steady_clock::now() + 5s);
    ASSERT_EQ(transport.read(message), OpcUa_Good);
    EXPECT_EQ(message, chunk);
    transport.close();
}

TEST(TcpTransport, GatheredWriteAndAPassedDeadline)
{
    const std::vector<std::uint8_t> chunk = message_chunk('F', 5000);
    ScriptedTcpServer server([&](auto& socket) {
        ScriptedTcpServer::acknowledge(socket);
        ScriptedTcpServer::write(socket, ScriptedTcpServer::read_message(socket)); // echo
        ScriptedTcpServer::drain(socket);
    });
    TcpTransport transport;
    ASSERT_EQ(transport.open(server.url(), 1000ms), OpcUa_Good);
    std::vector<std::uint8_t> message;
    // Nothing has arrived and the deadline has passed: a prompt BadTimeout, no wait.
    const auto start = std::chrono::steady_clock::now();
    transport.set_read_deadline(start);
    EXPECT_EQ(transport.read(message), OpcUa_BadTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);

    const std::span<const std::uint8_t> bytes(chunk);
    const std::span<const std::uint8_t> parts[] = {bytes.first(8), bytes.subspan(8, 1000), bytes.subspan(1008)};
    ASSERT_EQ(transport.write_parts(parts), OpcUa_Good);
    transport.set_read_deadline(std::chrono::steady_clock::now() + 5s);
    ASSERT_EQ(transport.read(message), OpcUa_Good);
    EXPECT_EQ(message, chunk);
    transport.close();
    EXPECT_EQ(transport.write_parts(parts), OpcUa_BadConnectionClosed);
}

// The descriptors, threads and voluntary context switches of the process.
struct ProcessUse {
    long descriptors = 0;
    long threads = 0;
    long contextSwitches = 0;
};

ProcessUse process_use()
{
    ProcessUse use;
    use.descriptors = ZuvoTest::descriptor_count();
    use.threads = ZuvoTest::thread_count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    use.contextSwitches = usage.ru_nvcsw;
    return use;
}

// Opens waiting for a server that never answers run on the shared network loop: each holds its
// socket and nothing else (no event loop, resolver thread or wake-up descriptor of its own), none
// wakes while it waits, and a close from another thread ends each at once.
TEST(TcpTransport, AWaitingOpenHoldsItsSocketAloneAndACloseEndsItAtOnce)
{
    UaTest::NeverAcceptingListener silent;
    constexpr int kOpens = 20;
    TcpTransport first; // the shared loop runs before anything is counted
    std::vector<std::unique_ptr<TcpTransport>> transports;
    for (int i = 0; i < kOpens; ++i) {
        transports.push_back(std::make_unique<TcpTransport>());
    }
    // The callers' threads are there before the counts are taken; they open on the word.
    std::promise<void> go;
    const std::shared_future<void> word = go.get_future().share();
    std::vector<UaStatusCode> results(kOpens, OpcUa_Good);
    std::vector<std::thread> callers;
    for (int i = 0; i < kOpens; ++i) {
        callers.emplace_back([&, i] {
            word.wait();
            results[i] = transports[i]->open(silent.url(), 60s);
        });
    }
    // What earlier tests left behind (their servers' threads, sockets closing) ends first.
    ProcessUse before = process_use();
    for (const auto settled = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < settled;) {
        std::this_thread::sleep_for(100ms);
        const ProcessUse now = process_use();
        if (now.descriptors == before.descriptors && now.threads == before.threads) {
            break;
        }
        before = now;
    }
    go.set_value();
    // Each open has its socket once it is connected into the listener's backlog.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (process_use().descriptors < before.descriptors + kOpens && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms); // the Hellos are sent; from here on nothing happens
    const ProcessUse waiting = process_use();
    std::this_thread::sleep_for(500ms);
    const ProcessUse quiet = process_use();
    EXPECT_EQ(waiting.descriptors - before.descriptors, kOpens);
    EXPECT_EQ(waiting.threads, before.threads);
    // Polling opens (every 20 ms each) would switch hundreds of times in this half second.
    EXPECT_LT(quiet.contextSwitches - waiting.contextSwitches, 50);

    const auto closedAt = std::chrono::steady_clock::now();
    for (auto& transport : transports) {
        transport->close();
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 1s);
    for (int i = 0; i < kOpens; ++i) {
        EXPECT_EQ(results[i], OpcUa_BadConnectionClosed) << i;
    }
    transports.clear();
    // The sockets are released on the loop, just after their transports go.
    const auto released = std::chrono::steady_clock::now() + 5s;
    while (process_use().descriptors > before.descriptors && std::chrono::steady_clock::now() < released) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(process_use().descriptors, before.descriptors);
}

// Lowers this process's descriptor limit (the soft one) for a test and puts it back afterwards.
class LoweredDescriptorLimit {
public:
    explicit LoweredDescriptorLimit(rlim_t soft)
    {
        (void)::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min(soft, saved_.rlim_cur);
        EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0) << std::strerror(errno);
    }
    ~LoweredDescriptorLimit() { (void)::setrlimit(RLIMIT_NOFILE, &saved_); }
    LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
    LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;

private:
    rlimit saved_{};
};

// An open that finds the process out of descriptors asked nothing of the server: it fails with
// BadResourceUnavailable, not as a server that cannot be reached.
TEST(TcpTransport, AnOpenWithoutADescriptorIsBadResourceUnavailable)
{
    UaTest::NeverAcceptingListener silent;
    {
        // The same steps once with descriptors to spare: the sanitizers' first look at a type
        // needs a descriptor of its own, which the test leaves it none of below.
        TcpTransport refused;
        (void)refused.open("opc.tcp://127.0.0.1:1", 5s);
    }
    TcpTransport transport;
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    UaStatusCode status = OpcUa_Good;
    {
        const LoweredDescriptorLimit limit(static_cast<rlim_t>(lowestFree)); // no socket can be made
        status = transport.open(silent.url(), 5s);
    }
    EXPECT_EQ(status, OpcUa_BadResourceUnavailable);
}

// When the process's budget of socket opens is taken, an open waits for a place without a socket:
// at its deadline it fails with BadResourceUnavailable, a close takes it out of the queue at once,
// and a freed place goes to the open that waits, which then reaches its server.
TEST(TcpTransport, AnOpenWaitsForAPlaceInTheBudgetWithoutASocket)
{
    UaTest::NeverAcceptingListener silent;
    ScriptedTcpServer answering([](auto& socket) {
        (void)ScriptedTcpServer::read_message(socket);
        ScriptedTcpServer::write(socket, encode_acknowledge(TransportLimits{}));
        ScriptedTcpServer::drain(socket);
    });
    TcpTransport first; // the shared loop runs before anything is counted
    constexpr rlim_t kLimit = 256;
    const LoweredDescriptorLimit limit(kLimit);
    SocketOpenBudget& budget = SocketOpenBudget::process();
    // Every place taken, each by a server of its own.
    std::vector<SocketOpenBudget::Ticket> taken;
    for (std::size_t i = budget.held(); i < SocketOpenBudget::places_for_limit(kLimit); ++i) {
        taken.push_back(budget.acquire("taken:" + std::to_string(i), [] {}));
    }
    struct Ends {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<UaStatusCode> statuses = std::vector<UaStatusCode>(3, OpcUa_Good);
        std::vector<int> counts = std::vector<int>(3, 0);
    };
    auto ends = std::make_shared<Ends>();
    auto end = [ends](int which) {
        return [ends, which](UaStatusCode status) {
            std::lock_guard lock(ends->mutex);
            ends->statuses[which] = status;
            ++ends->counts[which];
            ends->changed.notify_all();
        };
    };
    auto waitForEnd = [&ends](int which, std::chrono::milliseconds limit) {
        std::unique_lock lock(ends->mutex);
        return ends->changed.wait_for(lock, limit, [&] { return ends->counts[which] > 0; });
    };
    const long descriptorsBefore = ZuvoTest::descriptor_count();
    TcpTransport timedOut;
    TcpTransport closed;
    TcpTransport served;
    const auto started = std::chrono::steady_clock::now();
    timedOut.open_async(silent.url(), 300ms, end(0));
    closed.open_async(silent.url(), 60s, end(1));
    served.open_async(answering.url(), 60s, end(2));
    ASSERT_TRUE(waitForEnd(0, 10s));
    EXPECT_EQ(ends->statuses[0], OpcUa_BadResourceUnavailable);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(ZuvoTest::descriptor_count(), descriptorsBefore) << "the waiting opens hold no socket";
    EXPECT_EQ(budget.waiting(), 2u);

    const auto closedAt = std::chrono::steady_clock::now();
    closed.close();
    ASSERT_TRUE(waitForEnd(1, 10s));
    EXPECT_EQ(ends->statuses[1], OpcUa_BadConnectionClosed);
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 1s);
    EXPECT_EQ(budget.waiting(), 1u);

    budget.release(taken.back());
    taken.pop_back();
    ASSERT_TRUE(waitForEnd(2, 10s));
    EXPECT_EQ(ends->statuses[2], OpcUa_Good);
    served.close();
    for (const SocketOpenBudget::Ticket ticket : taken) {
        budget.release(ticket);
    }
    std::lock_guard lock(ends->mutex);
    EXPECT_EQ(ends->counts, std::vector<int>(3, 1)) << "each completion once";
}

// The budget tells servers apart by the address an open connects to, and keeps places for servers
// that hold none: opens to one silent server named in two ways (127.0.0.1 and 127.1) hold one
// server's share of the shared places, and beside two silent servers that hold all of them an open
// to a server that holds none still gets a place at once and reaches its server.
TEST(TcpTransport, TheBudgetKnowsAServerByItsAddressAndKeepsPlacesForServersThatHoldNone)
{
    UaTest::NeverAcceptingListener one;
    UaTest::NeverAcceptingListener other;
    TcpTransport first; // the shared loop runs before anything is counted
    constexpr rlim_t kLimit = 128;
    const LoweredDescriptorLimit limit(kLimit);
    SocketOpenBudget& budget = SocketOpenBudget::process();
    const std::size_t places = SocketOpenBudget::places_for_limit(kLimit);
    const std::size_t share = (places - SocketOpenBudget::kept_for_places(places)) / 2;
    std::string oneNamedAgain = one.url();
    oneNamedAgain.replace(oneNamedAgain.find("127.0.0.1"), 9, "127.1");
    const struct {
        const char* what;
        std::string urls[2];
        std::size_t held;
    } cases[] = {
        {"one server named in two ways", {one.url(), oneNamedAgain}, share},
        {"two servers", {one.url(), other.url()}, 2 * share},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(budget.held() + budget.waiting(), 0u);
        ScriptedTcpServer answering([](auto& socket) {
            (void)ScriptedTcpServer::read_message(socket);
            ScriptedTcpServer::write(socket, encode_acknowledge(TransportLimits{}));
            ScriptedTcpServer::drain(socket);
        });
        const std::size_t silentOpens = 2 * share + 10; // more than both servers' shares
        std::vector<std::unique_ptr<TcpTransport>> silent;
        std::vector<std::future<UaStatusCode>> silentEnds;
        for (std::size_t i = 0; i < silentOpens; ++i) {
            silent.push_back(std::make_unique<TcpTransport>());
            auto ended = std::make_shared<std::promise<UaStatusCode>>();
            silentEnds.push_back(ended->get_future());
            silent.back()->open_async(c.urls[i % 2], 60s, [ended](UaStatusCode status) { ended->set_value(status); });
        }
        // Every open has asked (those named 127.1 once the name is resolved).
        const auto askedBy = std::chrono::steady_clock::now() + 10s;
        while (budget.held() + budget.waiting() < silentOpens && std::chrono::steady_clock::now() < askedBy) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_EQ(budget.held(), c.held);
        EXPECT_EQ(budget.waiting(), silentOpens - c.held);

        TcpTransport reachable;
        auto reached = std::make_shared<std::promise<UaStatusCode>>();
        auto reachedEnd = reached->get_future();
        reachable.open_async(answering.url(), 60s, [reached](UaStatusCode status) { reached->set_value(status); });
        ASSERT_EQ(reachedEnd.wait_for(10s), std::future_status::ready) << "no place for a server that holds none";
        EXPECT_EQ(reachedEnd.get(), OpcUa_Good);
        for (auto& end : silentEnds) {
            EXPECT_EQ(end.wait_for(0s), std::future_status::timeout) << "the silent opens still wait";
        }
        reachable.close();
        for (const auto& transport : silent) {
            transport->close();
        }
        for (auto& end : silentEnds) {
            ASSERT_EQ(end.wait_for(10s), std::future_status::ready);
            EXPECT_EQ(end.get(), OpcUa_BadConnectionClosed);
        }
    }
}

// How the grant of a place behaves in the test below: as usual, late, or throwing.
enum class GrantHookMode { Usual, Late, Throwing };
std::atomic<GrantHookMode> grantHookMode{GrantHookMode::Usual};

void grant_hook(const char* step)
{
    if (std::strcmp(step, "place granted") != 0) {
        return;
    }
    if (grantHookMode.load() == GrantHookMode::Late) {
        std::this_thread::sleep_for(1s);
    } else if (grantHookMode.load() == GrantHookMode::Throwing) {
        throw std::bad_alloc();
    }
}

// An open whose deadline comes while it waits for a place fails with BadResourceUnavailable, the
// process's shortage, also when the place was granted just before and its connect had not started
// (nothing was asked of the server: never BadTimeout, the server's silence). A grant whose step
// throws gives its place back at once, and the open ends at its deadline the same way.
TEST(TcpTransport, AnOpenWhosePlaceCameTooLateOrWhoseGrantThrewFailsAsTheProcesssShortage)
{
    UaTest::NeverAcceptingListener server;
    TcpTransport first; // the shared loop runs before anything is counted
    constexpr rlim_t kLimit = 256;
    const LoweredDescriptorLimit limit(kLimit);
    SocketOpenBudget& budget = SocketOpenBudget::process();
    testStepHook.store(&grant_hook);
    for (const GrantHookMode mode : {GrantHookMode::Late, GrantHookMode::Throwing}) {
        SCOPED_TRACE(mode == GrantHookMode::Late ? "late" : "throwing");
        ASSERT_EQ(budget.held() + budget.waiting(), 0u);
        std::vector<SocketOpenBudget::Ticket> taken;
        for (std::size_t i = 0; i < SocketOpenBudget::places_for_limit(kLimit); ++i) {
            taken.push_back(budget.acquire("taken:" + std::to_string(i), [] {}));
        }
        TcpTransport waiting;
        auto ended = std::make_shared<std::promise<UaStatusCode>>();
        auto end = ended->get_future();
        const auto started = std::chrono::steady_clock::now();
        waiting.open_async(server.url(), 300ms, [ended](UaStatusCode status) { ended->set_value(status); });
        const auto queuedBy = started + 10s;
        while (budget.waiting() == 0 && std::chrono::steady_clock::now() < queuedBy) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(budget.waiting(), 1u);
        grantHookMode.store(mode);
        budget.release(taken.back()); // grants the place on this thread: late, or throwing
        taken.pop_back();
        grantHookMode.store(GrantHookMode::Usual);
        ASSERT_EQ(end.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(end.get(), OpcUa_BadResourceUnavailable);
        EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
        EXPECT_EQ(budget.held(), taken.size()) << "the open's place went back";
        EXPECT_EQ(budget.waiting(), 0u);
        for (const SocketOpenBudget::Ticket ticket : taken) {
            budget.release(ticket);
        }
    }
    testStepHook.store(nullptr);
}

// Two connections to a server marked as only closing hold up the next open to it, in the budget's
// queue: at its deadline it fails BadTimeout (the server's delay, not a shortage of the client's).
// Once one of them closes, an open to the server goes ahead.
TEST(TcpTransport, AnOpenWaitsWhileTwoConnectionsToItsServerAreOnlyClosing)
{
    UaTest::NeverAcceptingListener silent;
    SocketOpenBudget& budget = SocketOpenBudget::process();
    const auto openAndWait = [&](TcpTransport& transport, std::chrono::milliseconds timeout) {
        auto ended = std::make_shared<std::promise<UaStatusCode>>();
        transport.open_async(silent.url(), timeout, [ended](UaStatusCode status) { ended->set_value(status); });
        return ended->get_future();
    };
    std::vector<std::unique_ptr<TcpTransport>> closing;
    std::vector<std::future<UaStatusCode>> closingEnds;
    for (std::size_t i = 0; i < SocketOpenBudget::kClosingPerServer; ++i) {
        closing.push_back(std::make_unique<TcpTransport>());
        closingEnds.push_back(openAndWait(*closing.back(), 60s));
        closing.back()->mark_closing();
    }
    ASSERT_EQ(budget.waiting(), 0u);
    TcpTransport held;
    const auto started = std::chrono::steady_clock::now();
    auto heldEnd = openAndWait(held, 300ms);
    ASSERT_EQ(heldEnd.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(heldEnd.get(), OpcUa_BadTimeout);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);

    closing.front()->close();
    ASSERT_EQ(closingEnds.front().wait_for(10s), std::future_status::ready); // its place given back
    const std::size_t placesBefore = budget.held(); // the one still open waits for its Acknowledge
    TcpTransport next;
    auto nextEnd = openAndWait(next, 60s);
    const auto givenUntil = std::chrono::steady_clock::now() + 5s;
    while (budget.held() == placesBefore && std::chrono::steady_clock::now() < givenUntil) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(budget.held(), placesBefore + 1) << "the next open got no place";
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(nextEnd.wait_for(0s), std::future_status::timeout) << "it waits for the server's Acknowledge";
    next.close();
    for (const auto& transport : closing) {
        transport->close();
    }
    for (auto& end : closingEnds) {
        EXPECT_EQ(end.wait_for(10s), std::future_status::ready);
    }
    EXPECT_EQ(nextEnd.wait_for(10s), std::future_status::ready);
}

// Short of memory, an open's close and the transport's end still reach the loop: each posts to the
// socket's strand into room made with the socket and allocates nothing (a throw from the
// destructor, or from a close that must not fail, would end the process).
TEST(TcpTransport, ACloseAndTheEndOfATransportAllocateNothing)
{
    UaTest::NeverAcceptingListener silent;
    auto transport = std::make_unique<TcpTransport>();
    std::promise<UaStatusCode> opened;
    transport->open_async(silent.url(), 60s, [&opened](UaStatusCode status) { opened.set_value(status); });
    std::this_thread::sleep_for(100ms); // its Hello is sent; no answer comes
    std::size_t refused = 0;
    {
        const ZuvoSrv::testing::AllocationFailures failures;
        transport->close();
        refused += failures.refused();
    }
    auto result = opened.get_future();
    ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(result.get(), OpcUa_BadConnectionClosed);
    {
        const ZuvoSrv::testing::AllocationFailures failures;
        transport.reset();
        refused += failures.refused();
    }
    EXPECT_EQ(refused, 0u);
}

} // namespace tcp_transport_test
