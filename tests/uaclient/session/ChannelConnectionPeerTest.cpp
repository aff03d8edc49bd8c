// A channel over TCP against the real node-opcua peer, with no thread of its own: connected
// channels add no threads and cost nothing while idle, a server that drops an idle connection is
// noticed without a call, asynchronous calls mixed with synchronous ones all complete on the
// network loop, an asynchronous call to a server that falls silent times out on the session
// clock, and close() ends the asynchronous operations at once with its status.
#include "tests/support/system/ProcessCounts.h"
#include "tests/uaclient/fault/ProxiedPeerSuite.h"
#include "tests/uaclient/session/ManualClock.h"
#include "uaclient/codec/services/DiscoveryService.h"
#include "uaclient/session/ChannelConnection.h"
#include "uaclient/session/ServiceMessage.h"
#include "uaclient/transport/NetworkLoop.h"
#include "uaclient/transport/TcpTransport.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <map>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace channel_connection_peer_test {

using namespace UaStack;
using namespace std::chrono_literals;

using Channel = std::shared_ptr<ChannelConnection>;

using ZuvoTest::descriptor_count;
using ZuvoTest::thread_count;

// The voluntary context switches of each thread of the process, by thread id.
std::map<long, long> switches_by_thread()
{
    std::map<long, long> switches;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(entry.path() / "status");
        const std::string key = "voluntary_ctxt_switches:";
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(key, 0) == 0) {
                switches[std::stol(entry.path().filename().string())] = std::stol(line.substr(key.size()));
            }
        }
    }
    return switches;
}

// The ids of the network loop's threads: one handler per thread, each held until all have come.
std::set<long> loop_threads(NetworkLoop& loop)
{
    // Shared with the handlers, which may still be waking up when this returns.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable arrived;
        std::set<long> ids;
        [[nodiscard]] bool complete() const { return ids.size() == static_cast<std::size_t>(NetworkLoop::kThreads); }
    };
    auto meeting = std::make_shared<Meeting>();
    for (int i = 0; i < NetworkLoop::kThreads; ++i) {
        boost::asio::post(loop.context(), [meeting] {
            std::unique_lock lock(meeting->mutex);
            meeting->ids.insert(static_cast<long>(::gettid()));
            meeting->arrived.notify_all();
            meeting->arrived.wait(lock, [&] { return meeting->complete(); });
        });
    }
    std::unique_lock lock(meeting->mutex);
    meeting->arrived.wait(lock, [&] { return meeting->complete(); });
    return meeting->ids;
}

// Set while a test starts an asynchronous operation on this thread: a completion that finds it
// set ran inside the starting call.
thread_local bool startingHere = false;

// The outcome of asynchronous operations: how many ended, their statuses, and whether any ran
// off the loop or inside its starting call.
class Outcomes {
public:
    void record(UaStatusCode status)
    {
        const bool onLoop = loop_->runs_here() && !startingHere;
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        misplaced_ += onLoop ? 0 : 1;
        changed_.notify_all();
    }
    ChannelConnection::Completion status_completion()
    {
        return [this](UaStatusCode status) { record(status); };
    }
    // A GetEndpoints response that decodes and answers Good counts as Good.
    ChannelConnection::ResponseCompletion response_completion()
    {
        return [this](ResponseMessage&& response) {
            UaStatusCode status = response.status;
            if (status == OpcUa_Good) {
                GetEndpointsResponse decoded;
                status = decode_response_message(response.body(), decoded);
                if (status == OpcUa_Good && decoded.endpoints.empty()) {
                    status = OpcUa_BadUnexpectedError;
                }
            }
            record(status);
        };
    }
    [[nodiscard]] bool wait_for(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return statuses_.size() >= count; });
    }
    [[nodiscard]] std::vector<UaStatusCode> statuses()
    {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    [[nodiscard]] int misplaced()
    {
        std::lock_guard lock(mutex_);
        return misplaced_;
    }

private:
    const std::shared_ptr<NetworkLoop> loop_ = NetworkLoop::acquire();
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UaStatusCode> statuses_;
    int misplaced_ = 0;
};

class ChannelConnectionPeer : public UaFaultTest::ProxiedPeerSuite {
protected:
    static Channel make_channel(SessionClockPtr clock = SessionClock::steady())
    {
        return std::make_shared<ChannelConnection>(std::make_unique<TcpTransport>(), std::move(clock));
    }
    static Channel open_channel(const std::string& url, SessionClockPtr clock = SessionClock::steady())
    {
        Channel channel = make_channel(std::move(clock));
        const UaStatusCode status = channel->open(url, 5s, 600000);
        EXPECT_EQ(status, OpcUa_Good) << url;
        return status == OpcUa_Good ? channel : nullptr;
    }
    static BinaryWriter get_endpoints(std::uint32_t requestId)
    {
        GetEndpointsRequest request;
        request.requestHeader.requestHandle = requestId;
        request.requestHeader.timeoutHint = 10000;
        request.endpointUrl = UaString(peer->url());
        return encode_request_message(request);
    }
    static UaStatusCode call(ChannelConnection& channel, std::chrono::milliseconds timeout = 5s)
    {
        const std::uint32_t id = channel.next_request_id();
        ResponseMessage response;
        const UaStatusCode status = channel.call(id, get_endpoints(id), channel.clock().now() + timeout, response);
        if (status != OpcUa_Good) {
            return status;
        }
        GetEndpointsResponse decoded;
        return decode_response_message(response.body(), decoded);
    }
    static void call_async(ChannelConnection& channel, ChannelConnection::Clock::time_point deadline,
                           Outcomes& outcomes)
    {
        const std::uint32_t id = channel.next_request_id();
        startingHere = true;
        channel.call_async(id, get_endpoints(id), deadline, outcomes.response_completion());
        startingHere = false;
    }
};

// Connected channels add no thread (the network loop's run them all) and one descriptor each;
// once their calls are over they stay quiet: nothing polls an idle channel. (Nine: the peer keeps
// at most ten channels without a session and closes the oldest beyond that.)
TEST_F(ChannelConnectionPeer, ConnectedChannelsHoldNoThreadAndStayQuietWhenIdle)
{
    const auto loop = NetworkLoop::acquire(); // its threads are there before the count
    const std::set<long> loopThreads = loop_threads(*loop);
    {
        // What a first channel sets up once for the process (the random source) is there first.
        Channel first = open_channel(peer->url());
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(call(*first), OpcUa_Good);
    }
    // What the peer's start and the first channel left behind settles first.
    long threadsBefore = thread_count();
    long descriptorsBefore = descriptor_count();
    for (const auto settled = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < settled;) {
        std::this_thread::sleep_for(100ms);
        if (thread_count() == threadsBefore && descriptor_count() == descriptorsBefore) {
            break;
        }
        threadsBefore = thread_count();
        descriptorsBefore = descriptor_count();
    }
    std::set<long> threadsBeforeOpen;
    for (const auto& [thread, count] : switches_by_thread()) {
        threadsBeforeOpen.insert(thread);
    }
    std::vector<Channel> channels;
    constexpr int kChannels = 9;
    for (int i = 0; i < kChannels; ++i) {
        channels.push_back(open_channel(peer->url()));
        ASSERT_NE(channels.back(), nullptr);
    }
    EXPECT_EQ(thread_count(), threadsBefore);
    EXPECT_EQ(descriptor_count(), descriptorsBefore + kChannels);
    for (int round = 0; round < 3; ++round) {
        for (const Channel& channel : channels) {
            ASSERT_EQ(call(*channel), OpcUa_Good);
        }
    }
    EXPECT_EQ(thread_count(), threadsBefore);
    // The looks after the last calls (one interval later) watch the stream again; then nothing.
    std::this_thread::sleep_for(3 * ChannelConnection::kIdleCheckInterval);
    // The loop's threads and any thread the channels might have started stay asleep.
    const std::map<long, long> before = switches_by_thread();
    std::this_thread::sleep_for(500ms);
    long switches = 0;
    for (const auto& [thread, count] : switches_by_thread()) {
        const auto earlier = before.find(thread);
        if (loopThreads.count(thread) != 0 || !threadsBeforeOpen.count(thread)) {
            switches += count - (earlier == before.end() ? 0 : earlier->second);
        }
    }
    // A look every interval per channel would be some 90 switches.
    EXPECT_LT(switches, 10);
    for (const Channel& channel : channels) {
        EXPECT_TRUE(channel->is_open());
        EXPECT_EQ(call(*channel), OpcUa_Good); // still answered after the quiet time
    }
}

// Calls whose answers take a while, one after the other: the watch leaves the stream to the
// callers while they read and looks again only an interval after the last one's end (a timer set
// without waking the loop), so the loop wakes about once per call, not at the answer, at a look
// into the running call and at its end.
TEST_F(ChannelConnectionPeer, LongCallsOneAfterTheOtherWakeTheLoopAboutOncePerCall)
{
    const auto loop = NetworkLoop::acquire();
    const std::set<long> loopThreads = loop_threads(*loop);
    Channel channel = open_channel(proxy_->url());
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(call(*channel), OpcUa_Good);
    std::this_thread::sleep_for(3 * ChannelConnection::kIdleCheckInterval); // the stream watched again
    const auto loopSwitches = [&] {
        long total = 0;
        for (const auto& [thread, count] : switches_by_thread()) {
            total += loopThreads.count(thread) != 0 ? count : 0;
        }
        return total;
    };
    constexpr int kCalls = 8;
    const long before = loopSwitches();
    for (int i = 0; i < kCalls; ++i) {
        proxy_->stall(true); // the answer is held for three intervals
        std::thread healer([&] {
            std::this_thread::sleep_for(3 * ChannelConnection::kIdleCheckInterval);
            proxy_->heal();
        });
        EXPECT_EQ(call(*channel), OpcUa_Good);
        healer.join();
    }
    const long switches = loopSwitches() - before;
    // One look per call wakes one or two of the loop's threads; a look at each answer, into the
    // running call and at its end as well would be some 4 per call.
    EXPECT_LE(switches, 2 * kCalls + 4);
    EXPECT_TRUE(channel->is_open());
}

// A server that drops the connection is noticed within a second without any call: on a channel
// idle for a while (its stream watched) and right after a call (while the watch waits for its
// next look).
TEST_F(ChannelConnectionPeer, ADroppedConnectionIsNoticedWithoutACall)
{
    for (const bool afterCall : {false, true}) {
        SCOPED_TRACE(afterCall ? "right after a call" : "idle");
        std::promise<UaStatusCode> broken;
        std::atomic<int> reports{0};
        Channel channel = make_channel();
        channel->set_broken_listener([&](UaStatusCode status) {
            if (++reports == 1) {
                broken.set_value(status);
            }
        });
        ASSERT_EQ(channel->open(proxy_->url(), 5s, 600000), OpcUa_Good);
        if (afterCall) {
            ASSERT_EQ(call(*channel), OpcUa_Good);
        } else {
            std::this_thread::sleep_for(300ms);
        }
        const auto cutAt = std::chrono::steady_clock::now();
        proxy_->cut();
        auto noticed = broken.get_future();
        ASSERT_EQ(noticed.wait_for(1s), std::future_status::ready);
        EXPECT_TRUE(ua_is_bad(noticed.get()));
        EXPECT_LT(std::chrono::steady_clock::now() - cutAt, 1s);
        EXPECT_FALSE(channel->is_open());
        EXPECT_EQ(call(*channel), channel->broken_status());
        channel->close();
        EXPECT_EQ(reports, 1);
    }
}

// Asynchronous calls from several threads and from completions, mixed with synchronous calls on
// the same channel: every one is answered, each completion once, on the loop, never inside the
// call that started it.
TEST_F(ChannelConnectionPeer, AsynchronousAndSynchronousCallsShareOneChannel)
{
    Channel channel = open_channel(peer->url());
    ASSERT_NE(channel, nullptr);
    Outcomes outcomes;
    constexpr int kThreads = 4;
    constexpr int kAsyncPerThread = 40;
    constexpr int kSyncPerThread = 20;
    constexpr int kChained = 20;
    std::atomic<int> syncFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kAsyncPerThread; ++i) {
                call_async(*channel, channel->clock().now() + 10s, outcomes);
                if (i % 2 == 0 && i / 2 < kSyncPerThread && call(*channel) != OpcUa_Good) {
                    ++syncFailures;
                }
            }
        });
    }
    // A chain: each completion starts the next call, as a session's steps will.
    Outcomes chain;
    std::function<void(ResponseMessage &&)> next;
    std::atomic<int> chained{0};
    next = [&](ResponseMessage&& response) {
        chain.record(response.status);
        if (++chained < kChained) {
            const std::uint32_t id = channel->next_request_id();
            startingHere = true;
            channel->call_async(id, get_endpoints(id), channel->clock().now() + 10s, next);
            startingHere = false;
        }
    };
    {
        const std::uint32_t id = channel->next_request_id();
        channel->call_async(id, get_endpoints(id), channel->clock().now() + 10s, next);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(outcomes.wait_for(kThreads * kAsyncPerThread, 20s));
    ASSERT_TRUE(chain.wait_for(kChained, 20s));
    EXPECT_EQ(syncFailures, 0);
    for (const UaStatusCode status : outcomes.statuses()) {
        EXPECT_EQ(status, OpcUa_Good);
    }
    for (const UaStatusCode status : chain.statuses()) {
        EXPECT_EQ(status, OpcUa_Good);
    }
    EXPECT_EQ(outcomes.misplaced(), 0);
    EXPECT_EQ(chain.misplaced(), 0);
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(outcomes.statuses().size(), static_cast<std::size_t>(kThreads * kAsyncPerThread)); // once each
    EXPECT_TRUE(channel->is_open());
}

// An asynchronous call to a server that has fallen silent ends with BadTimeout exactly when the
// session clock reaches its deadline, and not before; the channel stays usable, and the answer
// that comes late is dropped.
TEST_F(ChannelConnectionPeer, AnAsynchronousCallTimesOutOnTheSessionClock)
{
    const auto clock = UaTest::ManualClock::make();
    Channel channel = open_channel(proxy_->url(), clock);
    ASSERT_NE(channel, nullptr);
    Outcomes outcomes;
    proxy_->stall(true);
    call_async(*channel, clock->now() + 30s, outcomes);
    EXPECT_FALSE(outcomes.wait_for(1, 300ms)); // real time passes, the session clock does not
    clock->advance(29s);
    EXPECT_FALSE(outcomes.wait_for(1, 100ms));
    clock->advance(1s);
    ASSERT_TRUE(outcomes.wait_for(1, 5s));
    EXPECT_EQ(outcomes.statuses(), std::vector<UaStatusCode>{OpcUa_BadTimeout});
    EXPECT_EQ(outcomes.misplaced(), 0);

    proxy_->heal(); // the late answer comes and is dropped
    EXPECT_EQ(call(*channel), OpcUa_Good);
    call_async(*channel, clock->now() + 30s, outcomes);
    ASSERT_TRUE(outcomes.wait_for(2, 5s));
    EXPECT_EQ(outcomes.statuses().back(), OpcUa_Good);
    EXPECT_TRUE(channel->is_open());
}

// close() ends the asynchronous operations under way at once with its own status: calls and a
// renewal waiting for a stalled server, an open waiting for its handshake; later ones get it too.
// Their completions hold the connection: the owner may let go first.
TEST_F(ChannelConnectionPeer, CloseEndsAsynchronousOperationsAtOnceWithItsStatus)
{
    Outcomes outcomes;
    Channel channel = open_channel(proxy_->url());
    ASSERT_NE(channel, nullptr);
    proxy_->stall(true);
    call_async(*channel, channel->clock().now() + 60s, outcomes);
    call_async(*channel, ChannelConnection::Clock::time_point::max(), outcomes);
    startingHere = true;
    channel->renew_async(60s, outcomes.status_completion());
    startingHere = false;

    Channel opening = make_channel();
    startingHere = true;
    opening->open_async(proxy_->url(), 60s, 600000, outcomes.status_completion());
    startingHere = false;
    std::this_thread::sleep_for(200ms); // connected to the proxy, the Hello held
    EXPECT_TRUE(outcomes.statuses().empty());

    const auto closedAt = std::chrono::steady_clock::now();
    channel->close(OpcUa_BadShutdown);
    opening->close(OpcUa_BadShutdown);
    std::weak_ptr<ChannelConnection> gone = opening;
    opening.reset();
    ASSERT_TRUE(outcomes.wait_for(4, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - closedAt, 1s);
    EXPECT_EQ(outcomes.statuses(), std::vector<UaStatusCode>(4, OpcUa_BadShutdown));

    // After the close: the same status, never inside the call.
    call_async(*channel, channel->clock().now() + 60s, outcomes);
    startingHere = true;
    channel->renew_async(60s, outcomes.status_completion());
    channel->open_async(proxy_->url(), 1s, 600000, outcomes.status_completion()); // opened once
    startingHere = false;
    ASSERT_TRUE(outcomes.wait_for(7, 5s));
    // In any order: two loop threads run the completions.
    const std::vector<UaStatusCode> statuses = outcomes.statuses();
    EXPECT_EQ(std::multiset<UaStatusCode>(statuses.begin() + 4, statuses.end()),
              (std::multiset<UaStatusCode>{OpcUa_BadShutdown, OpcUa_BadSecureChannelClosed, OpcUa_BadInvalidState}));
    EXPECT_EQ(outcomes.misplaced(), 0);
    proxy_->heal();
    const auto released = std::chrono::steady_clock::now() + 5s;
    while (!gone.expired() && std::chrono::steady_clock::now() < released) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(gone.expired()); // nothing holds a connection whose operations have ended
}

// An asynchronous open: the handshake and the first token without holding a thread, then calls
// of both kinds; a failed open (nobody listens) gives the transport's status.
TEST_F(ChannelConnectionPeer, AnAsynchronousOpenGivesAUsableChannel)
{
    Outcomes outcomes;
    Channel channel = make_channel();
    startingHere = true;
    channel->open_async(peer->url(), 5s, 600000, outcomes.status_completion());
    startingHere = false;
    ASSERT_TRUE(outcomes.wait_for(1, 10s));
    ASSERT_EQ(outcomes.statuses()[0], OpcUa_Good);
    EXPECT_TRUE(channel->is_open());
    EXPECT_NE(channel->renewal_time(), ChannelConnection::Clock::time_point::max());
    EXPECT_EQ(call(*channel), OpcUa_Good);
    call_async(*channel, channel->clock().now() + 5s, outcomes);
    startingHere = true;
    channel->renew_async(5s, outcomes.status_completion());
    startingHere = false;
    ASSERT_TRUE(outcomes.wait_for(3, 10s));
    EXPECT_EQ(outcomes.statuses(), std::vector<UaStatusCode>(3, OpcUa_Good));

    Channel refused = make_channel();
    const std::string url = proxy_->url();
    proxy_.reset(); // its port now refuses
    startingHere = true;
    refused->open_async(url, 5s, 600000, outcomes.status_completion());
    startingHere = false;
    ASSERT_TRUE(outcomes.wait_for(4, 10s));
    EXPECT_EQ(outcomes.statuses()[3], OpcUa_BadConnectionRejected);
    EXPECT_FALSE(refused->is_open());
    EXPECT_EQ(outcomes.misplaced(), 0);
}

} // namespace channel_connection_peer_test
