// Keeping a session alive against the real peer: eight threads reading on one session while the
// channel token is renewed under them, and automatic reconnect when the peer is killed and
// started again on the same port.
#include "uaclient/client/UaSession.h"
#include "uaclient/transport/TcpTransport.h"

#include "tests/uaclient/client/PeerProcess.h"
#include "tests/uaclient/client/StatusRecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace peer_keep_alive_test {

using namespace UaClientSdk;
using UaTest::PeerProcess;
using UaTest::StatusRecorder;
using namespace std::chrono_literals;

// Counts the OpenSecureChannel messages a client sends.
class CountingTransport : public UaStack::Transport {
public:
    // Holds only a reference to the test's counter, so that counter must outlive every transport
    // the session's factory creates.
    explicit CountingTransport(std::atomic<int>& opens) : opens_(opens) {}
    UaStatusCode open(const std::string& url, std::chrono::milliseconds timeout) override
    {
        return inner_.open(url, timeout);
    }
    const UaStack::NegotiatedLimits& limits() const override { return inner_.limits(); }
    UaStatusCode write(std::span<const std::uint8_t> bytes) override
    {
        // A binary OPC UA message starts with a three-byte type, and "OPN" marks an
        // OpenSecureChannel request. Each token issue or renewal therefore adds one, and all other
        // messages pass uncounted. The size check comes first so a shorter write is never indexed
        // out of range.
        if (bytes.size() >= 3 && bytes[0] == 'O' && bytes[1] == 'P' && bytes[2] == 'N') {
            ++opens_;
        }
        return inner_.write(bytes);
    }
    UaStatusCode read(std::vector<std::uint8_t>& message) override { return inner_.read(message); }
    void close() override { inner_.close(); }

private:
    // Every call is forwarded to this real TCP transport; the wrapper only observes outgoing
    // bytes.
    UaStack::TcpTransport inner_;
    std::atomic<int>& opens_;
};

SessionConnectInfo connect_info()
{
    SessionConnectInfo info;
    info.sApplicationName = "ZuvoTestClient";
    info.nConnectTimeout = 10000;
    return info;
}

// Returns -1 whenever the read fails and reports the outcome through status. A good service result
// with the wrong value count or a non-integer value becomes OpcUa_BadUnknownResponse, so a caller
// never takes -1 for a read value.
std::int64_t read_int(UaSession& session, const std::string& path, UaStatus& status)
{
    ServiceSettings settings;
    UaReadValueIds ids(1);
    ids[0].nodeId = UaNodeId(UaString("Demo." + path), 1);
    UaDataValues values;
    UaDiagnosticInfos diagnostics;
    status = session.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
    std::int64_t value = -1;
    if (status.isGood() && (values.size() != 1 || !values[0].value.to_int64(value))) {
        status = OpcUa_BadUnknownResponse;
    }
    return value;
}

TEST(PeerKeepAlive, EightThreadsReadOneSessionAcrossTokenRenewals)
{
    PeerProcess peer;
    if (const std::string error = peer.start({}); !error.empty()) {
        GTEST_SKIP() << error;
    }
    std::atomic<int> opens{0};
    // Each transport the session creates gets the same counter, so opens totals the OPN messages
    // across every channel the session opens.
    UaSession session([&opens] { return std::make_unique<CountingTransport>(opens); });
    SessionConnectInfo info = connect_info();
    info.nSecureChannelLifetime = 2500; // the peer's shortest: renewed every 1875 ms
    ASSERT_TRUE(session.connect(UaString(peer.url()), info, SessionSecurityInfo(), nullptr).isGood());

    std::atomic<int> wrong{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> threads;
    // 4500 ms spans renewals at about 1875 ms and 3750 ms, which is what the check of at least
    // three opens relies on.
    const auto end = std::chrono::steady_clock::now() + 4500ms;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            int i = t;
            while (std::chrono::steady_clock::now() < end) {
                // Each thread reads a batch of its own items and checks every value.
                ServiceSettings settings;
                UaReadValueIds ids;
                for (int k = 0; k < 10; ++k) {
                    // Thread t reads items t, t+8, …, t+72 first, then moves on by 8. For t=3 the
                    // first batch is 3, 11, …, 75. Indices wrap modulo 250, so every name stays
                    // within Item000 to Item249.
                    const int item = (i + k * 8) % 250;
                    char name[32];
                    std::snprintf(name, sizeof name, "Demo.Many.Item%03d", item);
                    ids.emplace_back().nodeId = UaNodeId(UaString(name), 1);
                }
                UaDataValues values;
                UaDiagnosticInfos diagnostics;
                const UaStatus status =
                    session.read(settings, 0, UaStack::TimestampsToReturn::Neither, ids, values, diagnostics);
                // A failed call or a short result counts as one wrong batch. Otherwise each
                // mismatching value counts separately.
                if (!status.isGood() || values.size() != ids.size()) {
                    ++wrong;
                } else {
                    for (int k = 0; k < 10; ++k) {
                        std::int64_t value = -1;
                        // Each item is expected to hold its own number, so Item042 must read as
                        // 42.
                        if (!values[k].value.to_int64(value) || value != (i + k * 8) % 250) {
                            ++wrong;
                        }
                    }
                }
                ++reads;
                i += 8;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // More than 80 reads across the eight threads, i.e. more than ten per thread on average.
    EXPECT_GT(reads.load(), 8 * 10);
    EXPECT_GE(opens.load(), 3); // the issue and at least two renewals
    EXPECT_TRUE(session.isConnected());
}

TEST(PeerKeepAlive, ReconnectsWhenThePeerRestartsOnTheSamePort)
{
    PeerProcess peer;
    // The peer gets a port below the ephemeral range, so no other peer can take it while this one
    // is down.
    if (const std::string error = peer.start_restartable(); !error.empty()) {
        GTEST_SKIP() << error;
    }
    // The port is saved now so the replacement peer can be started on it after the kill.
    const std::string port = peer.port();
    StatusRecorder recorder; // outlives the session that calls it
    UaSession session;
    SessionConnectInfo info = connect_info();
    // One-second watchdog interval and timeout; the test then gives the status changes 10 s to
    // arrive after the kill.
    info.nWatchdogTime = 1000;
    info.nWatchdogTimeout = 1000;
    ASSERT_TRUE(session.connect(UaString(peer.url()), info, SessionSecurityInfo(), &recorder).isGood());
    UaStatus status;
    EXPECT_EQ(read_int(session, "Many.Item007", status), 7);

    // SIGKILL, so the peer closes nothing in order, as in a crash.
    peer.kill_now();
    EXPECT_EQ(recorder.wait_for(2, 10s), (std::vector<int>{1, 3}));
    // While the peer is down, a read must fail rather than hang or succeed.
    read_int(session, "Many.Item007", status);
    EXPECT_TRUE(status.isBad());

    PeerProcess restarted;
    // Passing arguments makes start() launch its own process even when ZUVO_PEER_URL is set.
    ASSERT_EQ(restarted.start({"--port", port}), "");
    // The recorder keeps the earlier statuses, so the expected list extends the two seen after the
    // kill.
    EXPECT_EQ(recorder.wait_for(4, 20s), (std::vector<int>{1, 3, 5, 1}));
    EXPECT_TRUE(session.isConnected());
    // A different item than before shows the results come from the restarted peer.
    EXPECT_EQ(read_int(session, "Many.Item042", status), 42);
    EXPECT_TRUE(status.isGood());
}

} // namespace peer_keep_alive_test
