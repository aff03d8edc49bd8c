/*
 * Drives OxaConnection against an in-process SimulatedDevice that records each call, or against a
 * ScriptedLink that records each request. The fixture registers one UDINT, MAIN.counter, at group
 * 0x4040 offset 16 holding 0x01020304, and gives each test a simulated port and a RuntimeConfig
 * shared by every connection it builds. The tests check that a shut-down connection answers with
 * 0x745 and never reaches the device, and that names go out without NUL. They also check the
 * read-write-by-handle fallback remembered by the runtime, port routing for state and device info,
 * trimming of answers and target normalisation, and that the cause of a link failure picks the
 * code.
 */
#include "device/sim/SimulatedDevice.h"
#include "device/sim/SimulatedLink.h"
#include "device/symbols/errors/QirAddress.h"
#include "tests/device/symbols/SumTestSupport.h"

#include <gtest/gtest.h>

namespace ZuvoOxa {
namespace oxa_connection_test {

using namespace testing;

class OxaConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = std::make_shared<SimulatedDevice>();
        device_->add_symbol(SimSymbol{.name = "MAIN.counter",
                                      .typeName = "UDINT",
                                      .indexGroup = 0x4040,
                                      .indexOffset = 16,
                                      .size = 4,
                                      .dataType = 19});
        device_->write_memory(0x4040, 16, u32({0x01020304}));
        port_ = open_simulated_port(device_);
        runtime_ = std::make_shared<RuntimeConfig>("PLC");
    }
    void TearDown() override { close_port(port_); }

    // Every connection built here shares runtime_, so what one learns about the device is seen by
    // the next.
    OxaConnection connection() { return OxaConnection(port_, runtime_target(), runtime_); }

    std::shared_ptr<SimulatedDevice> device_;
    int32_t port_ = 0;
    std::shared_ptr<RuntimeConfig> runtime_;
};

TEST_F(OxaConnectionTest, ShutDownAnswersTimeoutWithoutCalling)
{
    OxaConnection c = connection();
    c.shutDown = true;
    const Bytes headers = sum_read_headers(2, 4);
    std::vector<uint8_t> byHandle = headers;
    OxaResponse rw;
    // Preset to a non-zero value, so the check at the end proves the shut-down read_write wrote 0.
    uint32_t bytesRead = 7;
    // Called ahead of the table because it answers through the out-parameters rw and bytesRead.
    c.read_write(0x4040, 0, 4, {}, rw, &bytesRead);
    // Brace initialisation evaluates the calls in the listed order, all with shutDown already set.
    const struct {
        const char* name;
        uint32_t code;
    } cases[] = {
        {"read", c.read(0x4040, 0, 4).code},
        {"read_by_handle", c.read_by_handle(1, 4).code},
        {"read_write_by_handle", c.read_write_by_handle(1, 4, {}).code},
        {"read_by_name", c.read_by_name("MAIN.counter", 4).code},
        {"get_handle_by_name", c.get_handle_by_name("MAIN.counter").code},
        {"get_symbol_info_by_name", c.get_symbol_info_by_name("MAIN.counter").code},
        {"release_handles", c.release_handles({1})},
        {"read_state", c.read_state().code},
        {"read_device_info", c.read_device_info().code},
        {"read_upload_info", c.read_upload_info(4).code},
        {"write", c.write(0x4040, 0, {1})},
        {"read_write", rw.code},
        {"sum_read", c.sum_read(2, headers, 16).code},
        {"sum_write_by_handle", c.sum_write_by_handle(2, byHandle).code},
        {"set_timeout", static_cast<uint32_t>(c.set_timeout(100))},
    };
    for (const auto& x : cases) {
        EXPECT_EQ(x.code, 0x745u) << x.name;
    }
    EXPECT_EQ(bytesRead, 0u);
    // No call reached the simulated device.
    EXPECT_TRUE(device_->calls().empty());
}

TEST_F(OxaConnectionTest, ByNameRequestsSendNamesWithoutNul)
{
    OxaConnection c = connection();
    const OxaHandleResponse handle = c.get_handle_by_name("MAIN.counter");
    ASSERT_EQ(handle.code, 0u);
    EXPECT_NE(handle.handle, 0u);
    const OxaResponse value = c.read_by_handle(handle.handle, 4);
    EXPECT_EQ(value.data, u32({0x01020304}));
    // The symbol is 4 bytes long, but asking for 8 returns 8 bytes.
    const OxaResponse byName = c.read_by_name("MAIN.counter", 8);
    EXPECT_EQ(byName.code, 0u);
    EXPECT_EQ(byName.data.size(), 8u); // the full read length is kept
    const OxaResponse info = c.get_symbol_info_by_name("MAIN.counter");
    EXPECT_EQ(info.code, 0u);
    // The info answer stays 255 bytes long, even from the scripted link below, which answers 60.
    EXPECT_EQ(info.data.size(), 255u);
    EXPECT_EQ(c.get_symbol_info_by_name("MAIN.nothing").code, 0x710u);
    EXPECT_EQ(c.release_handles({handle.handle}), 0u);
    EXPECT_EQ(c.release_handles({}), 0u);
    // Both names have 12 characters: no terminating NUL is sent.
    int byNameCalls = 0;
    for (const SimCall& call : device_->calls()) {
        // These groups are counted as by-name calls. The expected four are the handle request,
        // read_by_name and the two symbol-info requests; "MAIN.nothing" is also 12 characters.
        if (call.indexGroup == 0xF003 || call.indexGroup == 0xF004 || call.indexGroup == 0xF009) {
            EXPECT_EQ(call.writeLength, 12u) << std::hex << call.indexGroup;
            ++byNameCalls;
        }
    }
    EXPECT_EQ(byNameCalls, 4);
}

TEST_F(OxaConnectionTest, ReadWriteByHandleFallsBackForTheWholeRuntime)
{
    SimKnobs knobs;
    knobs.readWriteByHandleSupported = false;
    device_->set_knobs(knobs);
    OxaConnection c = connection();
    const uint32_t handle = c.get_handle_by_name("MAIN.counter").handle;
    // The handle was fetched before clearing, so only the read-write calls remain in the record.
    device_->clear_calls();
    const OxaResponse r = c.read_write_by_handle(handle, 4, {});
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.data, u32({0x01020304}));
    OxaConnection later = connection();
    EXPECT_EQ(later.read_write_by_handle(handle, 4, {}).code, 0u);
    const auto calls = device_->calls();
    // The first connection tries 0xF018 once and falls back to 0xF005. The later connection goes
    // straight to 0xF005, because the shared runtime now holds the flag.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].indexGroup, 0xF018u);
    EXPECT_EQ(calls[1].indexGroup, 0xF005u);
    EXPECT_EQ(calls[2].indexGroup, 0xF005u);
    EXPECT_FALSE(runtime_->readWriteByHandleSupported);
}

TEST_F(OxaConnectionTest, StateAndDeviceInfo)
{
    OxaConnection c = connection();
    const OxaStateResponse state = c.read_state();
    EXPECT_EQ(state.code, 0u);
    EXPECT_EQ(state.state, 5);
    const OxaDeviceInfo info = c.read_device_info();
    EXPECT_EQ(info.code, 0u);
    EXPECT_EQ(info.name, "ZuvoSim");
    EXPECT_EQ(info.version & 0xFF, 3u);
    EXPECT_EQ(device_->calls().back().targetPort, 10000);

    // With port 852, read_state fails with code 6 and state 0, while device info still goes to
    // port 10000.
    OxaConnection wrongPort(port_, runtime_target(852), runtime_);
    const OxaStateResponse failed = wrongPort.read_state();
    EXPECT_EQ(failed.code, 6u);
    EXPECT_EQ(failed.state, 0);
    EXPECT_EQ(wrongPort.read_device_info().code, 0u); // device info always goes to port 10000
}

TEST(OxaConnection, ReadsAreCutToWhatWasReadAndTargetsNormalised)
{
    // The link answers 2 bytes for group 0xF003 and 60 bytes for any other group, whatever length
    // was asked.
    auto link = std::make_shared<ScriptedLink>([](const OxaRequest& r) {
        OxaAnswer a;
        a.data.assign(r.indexGroup == 0xF003 ? 2 : 60, 0xAB);
        return a;
    });
    const int32_t port = open_port(link);
    QirAddr zero{};
    zero.netId.octets[4] = 1;
    zero.netId.octets[5] = 1;
    zero.port = 851;
    OxaConnection c(port, zero);
    EXPECT_EQ(qir_net_id_to_string(c.target.netId, false), "127.0.0.1.1.1");
    // Asking for 100 bytes returns only the 60 the link answered.
    EXPECT_EQ(c.read(0x4040, 0, 100).data.size(), 60u);
    EXPECT_EQ(c.get_symbol_info_by_name("x").data.size(), 255u);
    // A handle answer of two bytes holds no handle.
    const OxaHandleResponse h = c.get_handle_by_name("x");
    EXPECT_EQ(h.handle, 0u);
    EXPECT_EQ(h.code, 0x100032u);
    EXPECT_EQ(c.read_upload_block(2, 3).data.size(), 60u);
    const auto requests = link->requests();
    EXPECT_EQ(qir_net_id_to_string(requests[0].target.netId, false), "127.0.0.1.1.1");
    // The symbol-info request sends the bare name "x" with no NUL.
    EXPECT_EQ(requests[1].writeData, Bytes({'x'}));
    EXPECT_EQ(requests.back().indexGroup, 0xF00Eu);
    // In these calls the block number is OR'd into 0x80000000, and the read length is the first
    // argument times 1024: (2,3) gives 0x80000003 and 2048, and (3,5) gives 0x80000005 and 3072.
    EXPECT_EQ(requests.back().indexOffset, 0x80000003u);
    EXPECT_EQ(requests.back().readLength, 2048u);
    // The other numbered-block group asks the same way.
    EXPECT_EQ(c.read_upload_block_alt(3, 5).data.size(), 60u);
    const auto alt = link->requests().back();
    EXPECT_EQ(alt.indexGroup, 0xF00Bu);
    EXPECT_EQ(alt.indexOffset, 0x80000005u);
    EXPECT_EQ(alt.readLength, 3072u);
    close_port(port);
}

TEST(OxaConnection, LinkFailureCauseDecidesTheCode)
{
    auto device = std::make_shared<SimulatedDevice>();
    const int32_t port = open_simulated_port(device);
    OxaConnection c(port, runtime_target());
    SimKnobs knobs;
    // The same read gives 0x100012 for an aborted link and 0x100032 for a timed-out one. The knobs
    // are set again before each read.
    knobs.linkFailure = SimLinkFailure{0, OxaLinkError::Aborted, 1};
    device->set_knobs(knobs);
    EXPECT_EQ(c.read(0x4040, 0, 4).code, 0x100012u);
    knobs.linkFailure = SimLinkFailure{0, OxaLinkError::TimedOut, 1};
    device->set_knobs(knobs);
    EXPECT_EQ(c.read(0x4040, 0, 4).code, 0x100032u);
    close_port(port);
}

} // namespace oxa_connection_test
} // namespace ZuvoOxa
