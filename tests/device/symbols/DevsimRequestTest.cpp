// The device requests over TCP to zuvo-devsim: the same answers as the in-process device for
// the same description (with and without sum support, with a device-side sum limit), a link
// dropped in the middle of a sum request, and a device that stops answering.
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "tests/device/DevsimProcess.h"
#include "tests/device/symbols/SumTestSupport.h"
#include "tools/devsim/DeviceDescription.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace ZuvoOxa {
namespace devsim_request_test {

using namespace testing;
using ZuvoOxa::testing::DevsimProcess;
using namespace std::chrono_literals;

std::string description(const std::string& knobs)
{
    // 1024 little-endian words 0, 1, 2, ... as hex text.
    std::string memory;
    static const char* const kDigits = "0123456789abcdef";
    for (uint32_t i = 0; i < 1024; ++i) {
        for (int b = 0; b < 4; ++b) {
            const uint32_t byte = (i >> (8 * b)) & 0xFF;
            memory += kDigits[byte >> 4];
            memory += kDigits[byte & 0xF];
        }
    }
    return R"({"name": "PLC1", "runtimePort": 851, "state": 5,
        "symbols": [{"name": "MAIN.a", "type": "UDINT", "size": 4, "dataType": 19, "indexGroup": "0x4040", "indexOffset": 0},
                    {"name": "MAIN.b", "type": "UDINT", "size": 4, "dataType": 19, "indexGroup": "0x4040", "indexOffset": 4}],
        "memory": [{"indexGroup": "0x4040", "indexOffset": 0, "bytes": ")" +
           memory + R"("}], "knobs": {)" + knobs + "}}";
}

// One run of requests; the responses are compared between the two links.
std::vector<OxaResponse> run_requests(int32_t port)
{
    auto runtime = std::make_shared<RuntimeConfig>("PLC1");
    OxaConnection c(port, runtime_target(), runtime);
    std::vector<OxaResponse> out;
    out.push_back(c.sum_read(501, sum_read_headers(501, 4), 501 * 8));
    Bytes write;
    for (uint32_t i = 0; i < 3; ++i) {
        SumLayout::append_sub_request(write, SubRequest{0x4040, 4096 + 4 * i, 4});
    }
    for (uint32_t v : {5u, 6u, 7u}) {
        SumLayout::append_u32(write, v);
    }
    out.push_back(c.sum_write(3, write));
    Bytes rw;
    SumLayout::append_sub_request(rw, ReadWriteSubRequest{0x4040, 4096, 12, 0});
    SumLayout::append_sub_request(rw, ReadWriteSubRequest{0xF003, 0, 4, 6});
    rw.insert(rw.end(), {'M', 'A', 'I', 'N', '.', 'b'});
    out.push_back(c.sum_read_write(2, rw, 8 + 12 + 8 + 4));
    const OxaHandleResponse handle = c.get_handle_by_name("MAIN.a");
    out.push_back({{static_cast<uint8_t>(handle.handle != 0)}, handle.code});
    out.push_back(c.read_write_by_handle(handle.handle, 4, {}));
    out.push_back({{}, c.release_handles({handle.handle})});
    const OxaStateResponse state = c.read_state();
    out.push_back({{static_cast<uint8_t>(state.state)}, state.code});
    const OxaDeviceInfo info = c.read_device_info();
    out.push_back({Bytes(info.name.begin(), info.name.end()), info.code});
    return out;
}

TEST(DevsimRequests, SameAnswersAsTheDeviceInProcess)
{
    const struct {
        const char* name;
        const char* knobs;
    } cases[] = {
        {"sums supported", ""},
        {"no sum support", R"("sumSupported": false, "readWriteByHandleSupported": false)"},
        {"device-side sum limit", R"("maxSumCount": 100, "maxSumReadLength": 1000)"},
    };
    for (const auto& x : cases) {
        SCOPED_TRACE(x.name);
        const std::string json = description(x.knobs);
        DevsimProcess devsim;
        ASSERT_TRUE(devsim.start_with_json(json)) << devsim.error();
        const int32_t tcp = open_tcp_port("127.0.0.1", devsim.port());
        std::string error;
        const auto device = devsim::simulated_device_from_json(json, error);
        ASSERT_TRUE(device) << error;
        const int32_t local = open_simulated_port(device);

        const auto remote = run_requests(tcp);
        const auto inProcess = run_requests(local);
        ASSERT_EQ(remote.size(), inProcess.size());
        for (std::size_t i = 0; i < remote.size(); ++i) {
            EXPECT_EQ(remote[i].code, 0u) << "request " << i;
            EXPECT_EQ(remote[i].code, inProcess[i].code) << "request " << i;
            EXPECT_EQ(remote[i].data, inProcess[i].data) << "request " << i;
        }
        // The sum read's words arrived in order.
        ASSERT_EQ(remote[0].data.size(), 501u * 8);
        EXPECT_EQ(code_at(remote[0].data, 501 + 500), 500u);
        close_port(tcp);
        close_port(local);
    }
}

TEST(DevsimRequests, LinkDroppedInTheMiddleOfASumRequest)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_json(description(""))) << devsim.error();
    const int32_t port = open_tcp_port("127.0.0.1", devsim.port());
    auto runtime = std::make_shared<RuntimeConfig>("PLC1");
    OxaConnection c(port, runtime_target(), runtime);
    ASSERT_EQ(c.read_state().code, 0u);
    devsim.pause();
    auto pending = std::async(std::launch::async, [&] { return c.sum_read(800, sum_read_headers(800, 4), 6400); });
    ASSERT_EQ(pending.wait_for(200ms), std::future_status::timeout);
    devsim.kill();
    const OxaResponse r = pending.get();
    EXPECT_EQ(r.code, 0x100012u) << "an aborted connection";
    // Nothing listens any more: a link failure, but not an aborted connection.
    EXPECT_EQ(c.sum_read(2, sum_read_headers(2, 4), 16).code, 0x100032u);
    EXPECT_TRUE(runtime->sumSupported) << "a link failure is no answer about sum support";
    close_port(port);
}

TEST(DevsimRequests, DeviceThatStopsAnswering)
{
    DevsimProcess devsim;
    ASSERT_TRUE(devsim.start_with_json(description(""))) << devsim.error();
    const int32_t port = open_tcp_port("127.0.0.1", devsim.port());
    OxaConnection c(port, runtime_target(), std::make_shared<RuntimeConfig>("PLC1"));
    ASSERT_EQ(c.read_state().code, 0u);
    // The short time-out is for the silent call only: the calls that are to be answered have the
    // default one, as a loaded machine may take longer than 300 ms to answer on a new connection.
    ASSERT_EQ(c.set_timeout(300), 0);
    devsim.pause();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.sum_read(10, sum_read_headers(10, 4), 80).code, 0x100032u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    devsim.resume();
    ASSERT_EQ(c.set_timeout(kOxaDefaultTimeoutMs), 0);
    const OxaResponse again = c.sum_read(2, sum_read_headers(2, 4), 16);
    EXPECT_EQ(again.code, 0u);
    EXPECT_EQ(again.data, u32({0, 0, 0, 1}));
    close_port(port);
}

} // namespace devsim_request_test
} // namespace ZuvoOxa
